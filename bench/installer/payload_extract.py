# Extracts a zip archive into a folder with Python's zipfile (which checks
# every entry's CRC-32 as it reads it).
import sys, zipfile

def extract(archive, target):
    with zipfile.ZipFile(archive) as z:
        z.extractall(target)

if __name__ == "__main__":
    extract(sys.argv[1], sys.argv[2])
