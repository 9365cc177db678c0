# In a function: CPython appends to a local string in place, as the engine
# does for "put s & x into s".
def main():
    s = ""
    for i in range(1, 4000001):
        s = s + "x"
    print(str(s.startswith("xx") and s.endswith("xx")).lower())


main()
