// Custom property sets of objects: the list of sets, the getprop and
// setprop hand-off, and the stored forms of the sets.
#include "objects/obj_propset.h"

#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_call.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <new>
#include <string>

namespace {

// Names in stored objects carry a 2-byte length.
const uint8_t kNameLengthSize = 2;

bool IsEmptyName(const KXName *name)
{
    return name == nullptr || KXNameIsEmpty(name);
}

// Empty names are settled first, so KXNameIsEqualTo is never given a null here. Null matches the
// empty name, and neither matches a real name.
bool SameName(const KXName *a, const KXName *b)
{
    if (IsEmptyName(a) || IsEmptyName(b))
        return IsEmptyName(a) && IsEmptyName(b);
    return KXNameIsEqualTo(a, b, true);
}

// Sends getprop or setprop for a custom property: the message is the set's
// name with the key as its first parameter, or the key itself for the
// default set.
int SendPropMessage(KXObject *object, uint8_t kind, KXWorkValue &value, const KXName *setName,
                    const KXName *key)
{
    // For set colors and key sky the message is colors with sky as first parameter; without a set
    // name the message is sky and the first parameter stays empty. With neither, 10 is returned,
    // which the callers take, like 8, as leave to use the stored set.
    const KXName *message = IsEmptyName(setName) ? key : setName;
    if (message == nullptr || KXlockmessages != 0)
        return 10;
    // A handler that reads or sets its own property reaches the set.
    if (value.object == object && (value.handler == nullptr || SameName(value.handler->GetName(), message)))
        return 10;

    KXParameter first;
    KXParameter second;
    if (!IsEmptyName(setName) && key != nullptr && !first.SetText(KXNameGetStringRef(key)))
        return 0;
    // A setprop handler gets the new value as its second parameter, also for the default set,
    // where the first one is empty.
    if (kind == KXhandlersetprop) {
        if (!second.SetValue(value))
            return 0;
        first.next = &second;
    }

    // The default stack, the target and the current context are saved here and put back after the
    // handlers ran. A return in between would leave the calling script running with this object's
    // stack and target.
    KXStack *oldDefault = KXdefaultstack;
    KXObject *oldTarget = KXtarget;
    KXWorkValue *previous = KXexecutioncontexts.current;
    KXdefaultstack = object->GetStack();
    KXtarget = object;
    bool pushed = KXexecutioncontexts.Push(value, value.debugLine);
    KXName *sent = const_cast<KXName *>(message);
    // The front scripts see the message first. On 10 or 8 it goes on to the object, whose status
    // then counts, except that an 8 survives the object's 10: 8 then 10 gives 8, 8 then 1 gives 1.
    int status = KXFrontScriptsHandle(kind, sent, &first);
    if (status == 10 || status == 8) {
        int own = object->HandleMessage(kind, sent, &first, object);
        status = (own == 10 && status == 8) ? 8 : own;
    }
    KXexecutioncontexts.Pop(pushed, previous);
    KXtarget = oldTarget;
    KXdefaultstack = oldDefault;
    // Both parameters are locals, and second, declared later, is destroyed first; unlinking keeps
    // first from pointing at a dead object.
    first.next = nullptr;

    if (kind == KXhandlergetprop && status == 1 && KXresult != nullptr)
        KXresult->value.Fetch(value, true);
    return status;
}

// Frees the sets after the given one that have no name: the nested-array
// record made them for named-set records that never came.
void DropUnnamedSets(KXCustomPropertySet *after)
{
    if (after == nullptr)
        return;
    // link is the address of the pointer that leads to the current node, so no predecessor has to
    // be tracked. After a removal it stays put, as it already leads to the next node. The given
    // set itself is kept even when it has no name.
    for (KXCustomPropertySet **link = &after->next; *link != nullptr;) {
        KXCustomPropertySet *set = *link;
        if (set->IsDefault()) {
            *link = set->next;
            delete set;
        } else {
            link = &set->next;
        }
    }
}

}  // namespace

// ---- the set record --------------------------------------------------------------

KXCustomPropertySet::~KXCustomPropertySet()
{
    // Only the name is given back. next isn't followed, so deleting one set leaves the rest of its
    // list alive; whole lists go through FreeList.
    KXNameRelease(name);
}

bool KXCustomPropertySet::IsDefault() const
{
    return IsEmptyName(name);
}

// The caller owns the new set, or gets null when memory runs out. The set takes its own reference
// to the name, so callers still release theirs; a null name is stored as the empty name.
KXCustomPropertySet *KXCustomPropertySetCreate(const KXName *name)
{
    KXCustomPropertySet *set = new (std::nothrow) KXCustomPropertySet;
    if (set == nullptr)
        return nullptr;
    set->name = KXNameRetain(const_cast<KXName *>(name != nullptr ? name : KXNameEmpty()));
    return set;
}

bool KXCustomPropertySet::CopyList(const KXCustomPropertySet *source, KXCustomPropertySet **copy)
{
    KXCustomPropertySet *first = nullptr;
    KXCustomPropertySet **tail = &first;
    for (; source != nullptr; source = source->next) {
        KXCustomPropertySet *set = KXCustomPropertySetCreate(source->name);
        // The set at hand is not linked in yet, so it has to be deleted apart from the list built
        // before it.
        if (set == nullptr || !set->value.Copy(source->value)) {
            delete set;
            FreeList(first);
            *copy = nullptr;
            return false;
        }
        *tail = set;
        tail = &set->next;
    }
    *copy = first;
    return true;
}

void KXCustomPropertySet::FreeList(KXCustomPropertySet *first)
{
    while (first != nullptr) {
        KXCustomPropertySet *next = first->next;
        delete first;
        first = next;
    }
}

// ---- the object's sets ----------------------------------------------------------

const KXName *KXObject::GetCustomPropertySet() const
{
    return propertySets != nullptr ? propertySets->name : KXNameEmpty();
}

// An empty name has two meanings. With currentAllowed it is the head, whatever that is called;
// without it, the default set wherever it stands. In a list b, default, a it finds b in the first
// case and the default set in the second. The pointer handed out leads into the node and dies with
// it.
bool KXObject::FindCustomPropertySet(const KXName *setName, bool currentAllowed, KXVariableValue **value)
{
    if (propertySets == nullptr)
        return false;
    if (currentAllowed && IsEmptyName(setName)) {
        *value = &propertySets->value;
        return true;
    }
    for (KXCustomPropertySet *set = propertySets; set != nullptr; set = set->next) {
        if (SameName(set->name, setName)) {
            *value = &set->value;
            return true;
        }
    }
    return false;
}

bool KXObject::EnsureCustomPropertySet(const KXName *setName, bool currentAllowed, KXVariableValue **value)
{
    if (propertySets == nullptr) {
        propertySets = KXCustomPropertySetCreate(KXNameEmpty());
        if (propertySets == nullptr)
            return false;
    }
    if (FindCustomPropertySet(setName, currentAllowed, value))
        return true;
    KXCustomPropertySet *set = KXCustomPropertySetCreate(setName);
    if (set == nullptr)
        return false;
    // The new set goes into second place so that the current set stays at the head: default, a
    // becomes default, b, a.
    set->next = propertySets->next;
    propertySets->next = set;
    *value = &set->value;
    return true;
}

// Moves the set to the front, or creates it there when it is missing: from default, a, b choosing
// b gives b, default, a. The content of the sets is not touched.
bool KXObject::SetCurrentCustomPropertySet(const KXName *setName)
{
    if (propertySets == nullptr) {
        propertySets = KXCustomPropertySetCreate(KXNameEmpty());
        if (propertySets == nullptr)
            return false;
    }
    if (SameName(propertySets->name, setName))
        return true;
    for (KXCustomPropertySet *before = propertySets; before->next != nullptr; before = before->next) {
        KXCustomPropertySet *set = before->next;
        if (SameName(set->name, setName)) {
            before->next = set->next;
            set->next = propertySets;
            propertySets = set;
            return true;
        }
    }
    KXCustomPropertySet *set = KXCustomPropertySetCreate(setName);
    if (set == nullptr)
        return false;
    set->next = propertySets;
    propertySets = set;
    return true;
}

bool KXObject::ListCustomPropertySets(KXWorkValue &value)
{
    std::string names;
    for (KXCustomPropertySet *set = propertySets; set != nullptr; set = set->next) {
        if (set->IsDefault())
            continue;
        if (!names.empty())
            names.push_back('\n');
        KXStringRef text = KXNameGetStringRef(set->name);
        names.append(text.data, text.length);
    }
    value.CopyText(names.data(), uint32_t(names.size()));
    return true;
}

// Rebuilds the list from names given one per line. With sets default, a, b the lines b and c keep
// b with its content, make an empty c and free a. The default set, now at the head, becomes the
// current one. False means a name or set couldn't be made.
bool KXObject::SetCustomPropertySets(KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    std::string list(text.data, text.length);
    KXCustomPropertySet *old = propertySets;
    propertySets = nullptr;
    KXCustomPropertySet *fresh = nullptr;
    KXCustomPropertySet **tail = &fresh;
    bool complete = true;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        // Blank lines name nothing and are skipped, and a newline at the end of the text adds no
        // set.
        if (end > start) {
            KXName *name;
            if (!KXNameCreateWithChars(list.data() + start, uint32_t(end - start), &name)) {
                complete = false;
                break;
            }
            // The set of that name moves over; a name given twice gets a
            // new, empty set the second time.
            KXCustomPropertySet *set = nullptr;
            for (KXCustomPropertySet **link = &old; *link != nullptr; link = &(*link)->next) {
                if (!(*link)->IsDefault() && SameName((*link)->name, name)) {
                    set = *link;
                    *link = set->next;
                    // The moved set still points at its old neighbour; cutting that keeps the new
                    // list from running on into the old one, which is freed below.
                    set->next = nullptr;
                    break;
                }
            }
            if (set == nullptr)
                set = KXCustomPropertySetCreate(name);
            // Moved or new, the set holds a reference of its own. This one is given back before
            // the null test, whose break would skip it.
            KXNameRelease(name);
            if (set == nullptr) {
                complete = false;
                break;
            }
            *tail = set;
            tail = &set->next;
        }
        start = end + 1;
    }
    // The default set stays, in front; the sets not named go.
    KXCustomPropertySet *defaultSet = nullptr;
    for (KXCustomPropertySet **link = &old; *link != nullptr; link = &(*link)->next) {
        if ((*link)->IsDefault()) {
            defaultSet = *link;
            *link = defaultSet->next;
            defaultSet->next = nullptr;
            break;
        }
    }
    KXCustomPropertySet::FreeList(old);
    // Named sets need a default set in front of them; with no names and no default set the object
    // is left without sets.
    if (defaultSet == nullptr && fresh != nullptr) {
        defaultSet = KXCustomPropertySetCreate(KXNameEmpty());
        complete = complete && defaultSet != nullptr;
    }
    if (defaultSet != nullptr) {
        defaultSet->next = fresh;
        propertySets = defaultSet;
    } else {
        KXCustomPropertySet::FreeList(fresh);
    }
    return complete;
}

void KXObject::FreeCustomPropertySets()
{
    KXCustomPropertySet::FreeList(propertySets);
    propertySets = nullptr;
}

// ---- reading and writing custom properties ---------------------------------------

int KXObject::SendGetProp(KXWorkValue &value, const KXName *setName, const KXName *key)
{
    return SendPropMessage(this, KXhandlergetprop, value, setName, key);
}

int KXObject::SendSetProp(KXWorkValue &value, const KXName *setName, const KXName *key)
{
    return SendPropMessage(this, KXhandlersetprop, value, setName, key);
}

// The getprop handler comes first, and a status other than 8 or 10 is final. A missing set reads
// as empty with status 1, not as an error, and reading does not create it.
int KXObject::GetCustomProperty(KXWorkValue &value, const KXName *setName, const KXName *key)
{
    int status = SendGetProp(value, setName, key);
    if (status != 8 && status != 10)
        return status;
    KXVariableValue *set;
    // The false makes an empty set name mean the default set, not the current one. A null key is
    // looked up as the empty key.
    if (FindCustomPropertySet(setName, false, &set))
        set->FetchElement(value, key != nullptr ? KXNameGetStringRef(key) : KXStringRef("", 0), true);
    else
        value.Clear();
    return 1;
}

// The value is stored here only on status 8 or 10; a setprop handler that ends with another status
// decides alone what becomes of it. Unlike reading, storing creates a missing set.
int KXObject::SetCustomProperty(KXWorkValue &value, const KXName *setName, const KXName *key)
{
    int status = SendSetProp(value, setName, key);
    if (status != 8 && status != 10)
        return status;
    KXVariableValue *set;
    if (!EnsureCustomPropertySet(setName, false, &set))
        return 0;
    return set->StoreElement(value, key != nullptr ? KXNameGetStringRef(key) : KXStringRef("", 0)) ? 1 : 0;
}

// ---- stored forms ----------------------------------------------------------------

int KXObject::SaveDefaultCustomProperties(KXStream *stream)
{
    KXVariableValue *value;
    // The default set is sought by name, since another set may be the head. Without one, a zero is
    // written in its place.
    if (!FindCustomPropertySet(KXNameEmpty(), false, &value))
        return KXStreamWriteUInt32(0, stream);
    return value->SaveArray(stream);
}

int KXObject::LoadDefaultCustomProperties(KXStream *stream)
{
    if (propertySets == nullptr) {
        propertySets = KXCustomPropertySetCreate(KXNameEmpty());
        if (propertySets == nullptr)
            return KX_STREAM_ERROR;
    }
    // The head is used as the default set, which holds when the first set was made while loading.
    // It may already contain nested arrays that were read earlier, and the second argument tells
    // LoadArray whether it does.
    KXVariableValue &value = propertySets->value;
    return value.LoadArray(stream, value.IsArray());
}

// Each named set becomes a tag byte, its name and its array. No count or end mark follows: the
// reader stops at the first byte that isn't the tag.
int KXObject::SaveCustomPropertySets(KXStream *stream)
{
    for (KXCustomPropertySet *set = propertySets; set != nullptr; set = set->next) {
        if (set->IsDefault())
            continue;
        int status = KXStreamWriteUInt8(KXpropertysettag, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteName(set->name, stream, kNameLengthSize);
        if (status == KX_STREAM_DONE)
            status = set->value.SaveArray(stream);
        if (status != KX_STREAM_DONE)
            return status;
    }
    return KX_STREAM_DONE;
}

// at is the last set dealt with, and each record goes to the set after it. Sets that nested arrays
// made in advance are filled in place, so the first record belongs to the second node.
int KXObject::LoadCustomPropertySets(KXStream *stream)
{
    KXCustomPropertySet *at = propertySets;
    for (;;) {
        uint8_t tag;
        int status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // This byte belongs to whatever comes next in the stream, so it is put back. No more names
        // can follow, and sets still unnamed are dropped.
        if (tag != KXpropertysettag) {
            DropUnnamedSets(at);
            return KXStreamUngetByte(tag, stream);
        }
        KXName *name;
        status = KXStreamReadName(&name, stream, kNameLengthSize);
        if (status != KX_STREAM_DONE)
            return status;
        // Named sets follow the first node; an object without sets gets
        // its default set first.
        if (at == nullptr) {
            propertySets = KXCustomPropertySetCreate(KXNameEmpty());
            if (propertySets == nullptr) {
                KXNameRelease(name);
                return KX_STREAM_ERROR;
            }
            at = propertySets;
        }
        KXCustomPropertySet *set = at->next;
        if (set != nullptr) {
            // The reused set takes over the reference in name after giving up its old one. In the
            // other branch the new set takes a reference of its own, so name is released there.
            KXNameRelease(set->name);
            set->name = name;
        } else {
            set = KXCustomPropertySetCreate(name);
            KXNameRelease(name);
            if (set == nullptr)
                return KX_STREAM_ERROR;
            at->next = set;
        }
        status = set->value.LoadArray(stream, set->value.IsArray());
        if (status != KX_STREAM_DONE)
            return status;
        at = set;
    }
}

bool KXObject::HasNestedCustomArrays() const
{
    for (const KXCustomPropertySet *set = propertySets; set != nullptr; set = set->next) {
        const KXHashArray *array = set->value.GetArray();
        if (array != nullptr && array->HasNestedArrays())
            return true;
    }
    return false;
}

// Each set with something to encode adds its size and 4 bytes more: sizes of 10, 0 and 6 give 14 +
// 0 + 10 = 24.
uint64_t KXObject::MeasureCustomProperties() const
{
    uint64_t total = 0;
    for (const KXCustomPropertySet *set = propertySets; set != nullptr; set = set->next) {
        const KXHashArray *array = set->value.GetArray();
        uint64_t size = array != nullptr ? array->EncodedSize(true) : 0;
        if (size != 0)
            total += size + 4;
    }
    return total;
}

int KXObject::SaveNestedCustomProperties(KXObjectOutputStream &stream) const
{
    // The default set is index 1, the other sets follow in list order.
    const KXCustomPropertySet *defaultSet = nullptr;
    for (const KXCustomPropertySet *set = propertySets; set != nullptr && defaultSet == nullptr; set = set->next) {
        if (set->IsDefault())
            defaultSet = set;
    }
    auto write = [&stream](const KXCustomPropertySet *set, uint32_t index) -> int {
        const KXHashArray *array = set != nullptr ? set->value.GetArray() : nullptr;
        if (array == nullptr || !array->HasNestedArrays())
            return KX_STREAM_DONE;
        int status = stream.WriteUInt32(index);
        // The set's array is level 0: its properties' arrays count from 1.
        return status != KX_STREAM_DONE ? status : array->WriteElements(stream, true, 0);
    };
    int status = write(defaultSet, 1);
    uint32_t index = 2;
    // The index also rises for a set that writes nothing, because it is a position, not a count of
    // records. If only b has nested arrays in default, a, b, the stream holds 3, b's elements and
    // 0. SaveCustomPropertySets uses the same order, which lets the loader pair arrays with names.
    for (const KXCustomPropertySet *set = propertySets; status == KX_STREAM_DONE && set != nullptr; set = set->next) {
        if (set == defaultSet)
            continue;
        // A reader takes no index past the limit.
        if (index > KXpropertysetmaximum && set->value.GetArray() != nullptr && set->value.GetArray()->HasNestedArrays())
            return KX_STREAM_ERROR;
        status = write(set, index++);
    }
    // Zero closes the records, which is why the indexes start at 1.
    return status != KX_STREAM_DONE ? status : stream.WriteUInt32(0);
}

int KXObject::LoadNestedCustomProperties(KXObjectInputStream &stream)
{
    for (;;) {
        uint32_t index;
        int status = stream.ReadUInt32(&index);
        if (status != KX_STREAM_DONE || index == 0)
            return status;
        // The nested arrays come before the named-set records: an index
        // beyond the sets the object has appends empty-named sets, which
        // those records name later.
        if (index > KXpropertysetmaximum)
            return KX_STREAM_ERROR;
        KXCustomPropertySet **link = &propertySets;
        // Follows index - 1 links and makes each set missing on the way. With only the default set
        // present, index 3 creates the second set in this loop and the third after it. The limit
        // above bounds how many sets one index can create.
        for (uint32_t i = 1; i < index; i++) {
            if (*link == nullptr && (*link = KXCustomPropertySetCreate(KXNameEmpty())) == nullptr)
                return KX_STREAM_ERROR;
            link = &(*link)->next;
        }
        if (*link == nullptr && (*link = KXCustomPropertySetCreate(KXNameEmpty())) == nullptr)
            return KX_STREAM_ERROR;
        status = (*link)->value.ReadArray(stream, true, 0);
        if (status != KX_STREAM_DONE)
            return status;
    }
}
