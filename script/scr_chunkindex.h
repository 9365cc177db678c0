// Where the chunks of a variable's text start, kept between reads so that
// "line k of v" for any k costs a few steps once the text has been walked
// that far. For a text of one generation and one kind of chunk (lines or
// items by their delimiter, or words) the index holds the offset at which
// every stride-th chunk starts (every line or item: a read of any of them
// then starts where it lies; every eighth word, which are short and many);
// a read starts at the nearest sample before its chunk and notes each new
// sample it passes. A value's generation
// changes with every change of its text and is never reused, so an index
// keyed by it can never describe other text; a chunk put that leaves the
// text before an offset as it was carries the samples before it over to
// the new generation.
//
// The indexes live in a few slots beside the values rather than in them:
// a value record stays the size it is (arrays hold millions), and only the
// texts being read by chunk at the time have an index.
#ifndef KX_SCRIPT_CHUNKINDEX_H
#define KX_SCRIPT_CHUNKINDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

class KXChunkIndex {
public:
    // The kind of chunk of a word index (delimiters are 0..255).
    static const int kWords = 256;
    // Samples of a word index are taken at every eighth word (2 to the
    // kWordStrideShift).
    static const uint32_t kWordStrideShift = 3;

    // The index of the text of the generation, length and kind, made with
    // the start of the first chunk at firstOffset when there is none yet
    // (in the slot read least recently); null when no memory is left.
    static KXChunkIndex *For(uint64_t generation, uint32_t length, int kind, uint32_t firstOffset);
    // After a change of the value from generation before to after (its text
    // now of the length) that left the bytes before offset as they were:
    // the indexes of before keep the samples that lie before offset and
    // describe after.
    static void Carry(uint64_t before, uint64_t after, uint32_t length, uint32_t offset);

    // The sample nearest at or before chunk number (0-based): its chunk
    // number and offset.
    // The chunk a read last found counts too: reads in order then start
    // at the chunk before theirs.
    void Nearest(int64_t chunk, int64_t *at, uint32_t *offset) const
    {
        uint64_t j = uint64_t(chunk) >> strideShift;
        if (j >= samples.size())
            j = samples.size() - 1;
        *at = int64_t(j << strideShift);
        *offset = samples[j];
        if (lastChunk <= chunk && lastChunk > *at) {
            *at = lastChunk;
            *offset = lastOffset;
        }
    }
    // A read found chunk number chunk starting at offset.
    void Remember(int64_t chunk, uint32_t offset)
    {
        lastChunk = chunk;
        lastOffset = offset;
    }
    // A walk found chunk number chunk starting at offset: kept when it is
    // the next sample to take.
    void Note(int64_t chunk, uint32_t offset)
    {
        if (uint64_t(chunk) == uint64_t(samples.size()) << strideShift)
            Append(offset);
    }
    uint32_t SampleCount() const { return uint32_t(samples.size()); }
    // Where chunk number chunk starts, when the index holds it exactly.
    bool Start(int64_t chunk, uint32_t *offset) const
    {
        if (strideShift != 0 || chunk < 0 || uint64_t(chunk) >= samples.size())
            return false;
        *offset = samples[std::size_t(chunk)];
        return true;
    }

private:
    void Append(uint32_t offset);
    // Whether this is the index of the text of the generation, length and
    // kind.
    bool Describes(uint64_t g, uint32_t n, int k) const
    {
        return generation == g && length == n && kind == k && !samples.empty();
    }

    uint64_t generation = 0;
    uint32_t length = 0;
    int kind = -1;
    // The stride as a power of 2: 0 for lines and items, kWordStrideShift
    // for words.
    uint32_t strideShift = 0;
    uint64_t lastUse = 0;
    // Invariant: samples[j] is where chunk j << strideShift starts, samples[0]
    // the first chunk's start, in rising order; never empty while in use.
    std::vector<uint32_t> samples;
    // The chunk last remembered and where it starts (-1: none).
    int64_t lastChunk = -1;
    uint32_t lastOffset = 0;
};

#endif
