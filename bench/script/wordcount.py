# Counting the words of about 11 MB of text, once at a time and once in a
# loop over them.
def main():
    s = "the quick brown fox jumps over the lazy dog\n"
    for _ in range(18):
        s = s + s
    n = len(s.split())
    m = 0
    for w in s.split():
        m += 1
    print(len(s), n, m)


main()
