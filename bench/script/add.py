def main():
    total = 0
    for i in range(1, 20000001):
        total += i
    print(total)


main()
