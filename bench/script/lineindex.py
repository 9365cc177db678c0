# "line i of s" for every i: Python indexes the list of the text's lines.
def main():
    s = "".join(str(i) + "\n" for i in range(1, 1000001))
    lines = s.split("\n")
    total = 0
    for i in range(1000000):
        total += int(lines[i])
    print(total)


main()
