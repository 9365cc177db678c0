# Integer keys, as the engine's loop counter is an integer.
def main():
    a = {}
    for i in range(1, 1000001):
        a[i] = i * 2
    total = 0
    for i in range(1, 1000001):
        total += a[i]
    print(total)


main()
