// Another program's drag data, as the drag layer hands it to a drop target:
// the types it offers, in order, and for each what its source delivers
// when asked, or nothing (the source gone, too slow, or refusing). Counts
// the requests that reach the source.
#ifndef KX_TESTS_SUPPORT_DRAG_SOURCE_H
#define KX_TESTS_SUPPORT_DRAG_SOURCE_H

#include "platform/shim/shim_x11dnd.h"

#include <map>
#include <string>
#include <vector>

namespace kxtest {

class DragSource : public KXShimDragData {
public:
    // Offers the type; its source delivers the bytes.
    void Offer(const std::string &type, const std::string &bytes)
    {
        names.push_back(type);
        delivered[type] = bytes;
    }
    // Offers the type; its source delivers nothing.
    void OfferUndelivered(const std::string &type) { names.push_back(type); }

    void Retain() override { references++; }
    void Release() override { references--; }
    const std::vector<std::string> &GetTypes() override { return names; }
    bool GetData(const std::string &type, std::string *bytes) override
    {
        requests++;
        auto found = delivered.find(type);
        if (found == delivered.end())
            return false;
        *bytes = found->second;
        return true;
    }

    // References taken and not given back (the source itself lives on the
    // test's stack).
    int references = 0;
    int requests = 0;

private:
    std::vector<std::string> names;
    std::map<std::string, std::string> delivered;
};

}  // namespace kxtest

#endif
