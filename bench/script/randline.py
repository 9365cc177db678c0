# Random "line k of s": Python indexes the list of the text's lines.
def main():
    s = "".join("line " + str(i) + "\n" for i in range(1, 20001))
    lines = s.split("\n")
    k = 1
    total = 0
    for _ in range(2000000):
        k = (k * 75 + 74) % 65537
        total += len(lines[k % 20000])
    print(total)


main()
