# "put ... after line i of s" for every line: Python appends to the list
# of the text's lines and joins them once.
def main():
    s = "".join(str(i) + "\n" for i in range(1, 200001))
    lines = s.split("\n")
    for i in range(200000):
        lines[i] += ",x"
    s = "\n".join(lines)
    print(len(s), lines[199999])


main()
