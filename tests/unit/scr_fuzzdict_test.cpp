// The script fuzz target's dictionary holds the words that open the
// language's structures, so that mutations reach them: every command word,
// handler and declaration word, repeat form, exit target, shared modifier
// and type name of the keyword rows.
#include "script/scr_keywords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace {

// The quoted entries of a libFuzzer dictionary.
std::set<std::string> DictionaryWords(const char *path)
{
    std::set<std::string> words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        words.insert(line.substr(open + 1, close - open - 1));
    }
    return words;
}

TEST(ScriptFuzzDictionary, HoldsEveryWordThatOpensAStructure)
{
    std::set<std::string> words = DictionaryWords(KX_FUZZ_DICTIONARY);
    ASSERT_FALSE(words.empty()) << KX_FUZZ_DICTIONARY;
    const KXKeywordRow rows[] = {KXrowcommand, KXrowhandler, KXrowrepeat, KXrowexit,
                                 KXrowmodifier, KXrowthereis, KXrowisa};
    for (KXKeywordRow row : rows) {
        ASSERT_GT(KXkeywordcounts[row], 0u) << "row " << row;
        for (uint16_t i = 0; i < KXkeywordcounts[row]; i++) {
            const char *name = KXkeywordrows[row][i].name;
            EXPECT_EQ(words.count(name), 1u) << "row " << row << " word \"" << name << "\"";
        }
    }
    // The operators and shapes that need more than one word.
    for (const char *shape : {"is among", "for each", "switch", "try", "catch", "finally"})
        EXPECT_EQ(words.count(shape), 1u) << shape;
}

}  // namespace
