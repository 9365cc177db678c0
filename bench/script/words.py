# "word i of s" for every i: Python indexes the list of the text's words.
def main():
    s = "the quick brown fox jumps over the lazy dog\n"
    for _ in range(17):
        s = s + s
    words = s.split()
    total = 0
    for i in range(1179648):
        total += len(words[i])
    print(total)


main()
