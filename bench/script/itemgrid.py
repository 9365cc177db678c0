# "item j of line i of s" in nested loops: Python splits the text into
# rows of items once and indexes them.
def main():
    s = "".join("".join(str(j) + "," for j in range(1, 1001)) + "\n" for i in range(1000))
    rows = [line.split(",") for line in s.split("\n")]
    total = 0
    for i in range(1000):
        row = rows[i]
        for j in range(1000):
            total += int(row[j])
    print(total)


main()
