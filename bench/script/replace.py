# Two replacements over about 11 MB of text.
def main():
    s = "the quick brown fox jumps over the lazy dog\n"
    for _ in range(18):
        s = s + s
    s = s.replace("fox", "cat")
    s = s.replace("the", "a")
    print(len(s), s.find("fox") + 1, s[:20])


main()
