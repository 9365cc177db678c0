def main():
    s = "".join(str(i) + "\n" for i in range(1, 1000001))
    total = 0
    for l in s.splitlines():
        total += int(l)
    print(total)


main()
