def main():
    s = ""
    for i in range(1, 400001):
        s = s + "x"
    print(str(s.startswith("xx") and s.endswith("xx")).lower())


main()
