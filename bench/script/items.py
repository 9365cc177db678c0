# "item i of s" for every i: Python indexes the list of the text's items.
def main():
    s = "".join(str(i) + "," for i in range(1, 2000001))
    items = s.split(",")
    total = 0
    for i in range(2000000):
        total += int(items[i])
    print(total)


main()
