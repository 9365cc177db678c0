def fib(n):
    if n < 2:
        return n
    s = fib(n - 1) + fib(n - 2)
    return s


def main():
    print(fib(30))


main()
