// Drawing an object that is not open: a card of a stack never shown (a
// stack made by a script, or one printed or captured without going to it)
// holds its controls closed, and a closed control draws nothing. The
// object and its closed owners below the stack are opened for the life of
// a KXOpenedForDrawing and closed again when it ends.
#ifndef KX_OBJECTS_DRAWOPEN_H
#define KX_OBJECTS_DRAWOPEN_H

#include <vector>

class KXObject;

class KXOpenedForDrawing {
public:
    // An object without an owner (not a stack) lies on the default stack's
    // current card meanwhile.
    explicit KXOpenedForDrawing(KXObject *object);
    ~KXOpenedForDrawing();
    KXOpenedForDrawing(const KXOpenedForDrawing &) = delete;
    KXOpenedForDrawing &operator=(const KXOpenedForDrawing &) = delete;

private:
    KXObject *object;
    bool lent = false;
    std::vector<KXObject *> opened;
};

#endif
