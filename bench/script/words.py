# "word i of s" for every i: Python indexes the list of the text's words.
def main():
    s = "the quick brown fox jumps over the lazy dog\n"
    for _ in range(12):
        s = s + s
    words = s.split()
    total = 0
    for i in range(36864):
        total += len(words[i])
    print(total)


main()
