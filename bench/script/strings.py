# In a function: CPython appends to a local string in place (at module
# level it copies the whole string at every append).
def main():
    s = ""
    for i in range(4000000):
        s += "ab"
    print(len(s))


main()
