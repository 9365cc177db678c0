# Sorting the lines of a text of 1M words, as text.
def main():
    s = "\n".join("w" + str((i * 7919) % 1000003) for i in range(1, 1000001))
    lines = sorted(s.split("\n"))
    s = "\n".join(lines)
    print(lines[0], lines[499999], lines[999999])


main()
