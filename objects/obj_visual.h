// The visual statement and the queue of visual effects. The statement
// describes a card transition and appends it to the engine-wide queue; the
// next card change or screen unlock plays what is queued and empties it.
// Show, hide and unlock embed the same node for their "with visual" clause.
#ifndef KX_OBJECTS_VISUAL_H
#define KX_OBJECTS_VISUAL_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>
#include <vector>

class KXObject;

const int16_t KXstatementvisual = 131;

// Codes of the visual-effect words.
enum : uint16_t {
    KXvisualwordeffect = 1,
    KXvisualdirectionfirst = 3,   // close ... top
    KXvisualdirectionlast = 13,
    KXvisualspeedvery = 29,
    KXvisualspeedveryslow = 30,
    KXvisualspeedslow = 31,
    KXvisualspeednormal = 32,
    KXvisualspeedfast = 33,
    KXvisualspeedveryfast = 34,
    KXvisualimagefirst = 37,      // black ... white
    KXvisualimagecard = 38,
    KXvisualimagelast = 41,
    KXvisualwordwith = 42,
    KXvisualwordsound = 43,
};

// Parse errors.
enum : uint16_t {
    KXerrorvisualdirection = 444,
    KXerrorvisualeffect = 448,
    KXerrorvisualparameter = 471,
};

// One named value of an effect ("with name value").
struct KXVisualEffectParameter {
    std::string name;
    std::string value;
};

// One queued effect.
struct KXVisualEffect {
    KXVisualEffect *next = nullptr;
    std::string effect;
    bool hasSound = false;
    std::string sound;
    std::vector<KXVisualEffectParameter> parameters;
    uint32_t effectCode = 0;
    uint32_t direction = 0;
    uint32_t speed = KXvisualspeednormal;
    uint32_t finalImage = KXvisualimagecard;
};

// The queue: the first effect, the rest through next.
extern KXVisualEffect *KXeffectqueue;

// Appends an effect at the end of the queue (the queue owns it).
void KXEffectQueueAppend(KXVisualEffect *effect);
// Frees every queued effect.
void KXEffectQueueClear();
// The number of queued effects.
uint32_t KXEffectQueueCount();

// Plays the queued effects over the object's area of its stack (from the
// stack's effect snapshot) and empties the queue: true when a wait between
// frames was interrupted. Without a stack, a shown window or a snapshot
// the queue is dropped.
bool KXVisualEffectsPlay(KXObject *object);
// Releases one screen lock; the last one redraws and plays the queued
// effects over the default stack's card.
void KXScreenUnlockWithEffects();

// The words of a visual clause that qualify the effect.
struct KXVisualWords {
    uint32_t effectCode = 0;
    uint32_t direction = 0;
    uint32_t speed = KXvisualspeednormal;
    uint32_t finalImage = KXvisualimagecard;
};

class KXVisual : public KXStatement {
public:
    ~KXVisual() override;
    int Parse(KXTokenizer &t) override;
    // Queues the effect: 1, or 0 when an operand does not evaluate.
    int Exec(KXWorkValue &w) override;

    struct Clause {
        std::string name;
        bool id = false;
        KXExpression *value = nullptr;
    };

    KXExpression *effect = nullptr;
    KXExpression *sound = nullptr;
    std::vector<Clause> clauses;   // in the order written
    KXVisualWords words;

private:
    // The "with" clause: a sound and named parameters.
    int ParseWith(KXTokenizer &t);
};

// Reads the words that follow an effect (directions, speeds, final
// images, effect names) into words, up to a token that is not a word or a
// string. Stops after "with" (consumed) when sawWith is given, and sets it.
// 1, or 0 after a parse error.
int KXVisualWordsParse(KXTokenizer &t, KXVisualWords *words, bool *sawWith);

#endif
