// The property reference node: "the" (optional), an optional "effective",
// a property word or a custom property name, and an optional object ("of"
// followed by an object reference). The same node is read as a value
// (Eval) and assigned by "set" (Set).
//
// Every property code belongs to one class, which decides the grammar and
// the dispatch: pure global properties never take an object; a few
// properties are global without "of" and object properties with it; the
// drag and clipboard data take an optional bracketed index; every other
// property word, every custom property and the count ("the number of ...")
// belong to an object.
//
// The object clause is a chunk expression; the object it names answers
// the property through its GetProp and SetProp (custom properties through
// its custom property sets).
#ifndef KX_COMMANDS_PROPERTY_H
#define KX_COMMANDS_PROPERTY_H

#include "foundation/fnd_names.h"
#include "objects/obj_properties.h"
#include "script/scr_node.h"

#include <cstdint>

class KXChunk;
class KXObject;
class KXTokenizer;
class KXWorkValue;

// Parse errors of property references.
enum : uint16_t {
    KXerrorpropertyinternetform = 122,  // a form the adjective does not allow
    KXerrorpropertytoolparenthesis = 125,
    KXerrorpropertynotfunction = 144,   // an adjective before another function
    KXerrorpropertybadafteradjective = 145,
    KXerrorpropertynothingafteradjective = 146,
    KXerrorpropertybadchunk = 290,
    KXerrorpropertybadkey = 291,
    KXerrorpropertynotnameorid = 292,
    KXerrorpropertycountnocontainer = 293,
    KXerrorpropertynoobject = 294,
    KXerrorpropertynothing = 295,
    KXerrorpropertynotproperty = 296,
    KXerrorpropertybadvariable = 297,
    KXerrorpropertycountbadcontainer = 298,
    KXerrorpropertybadindex = 442,
    KXerrorpropertymissingbracket = 443,
};

// Execution errors of the dispatch.
enum : uint16_t {
    KXerrorpropertycount = 418,
    KXerrorpropertykey = 422,
    KXerrorpropertycannotset = 448,
    KXerrorpropertyobjectset = 449,
    KXerrorpropertyget = 456,
};

// Composed and special property codes.
enum : uint16_t {
    KXpropertyshort = 1,
    KXpropertyabbreviated = 2,
    KXpropertylong = 3,
    KXpropertyinternet = 4,
    KXpropertyeffective = 5,
    KXpropertyenglish = 6,
    KXpropertysystem = 7,
    KXpropertyworking = 8,
    KXpropertyfolder = 42,       // "folder", "directory", "defaultfolder"
    KXpropertydragdata = 117,
    KXpropertyclipboarddata = 122,
    KXpropertytool = 145,
    KXpropertycustom = 357,      // a custom property named literally
    KXpropertycustomvariable = 358, // named by the value of a variable
    KXpropertymark = 399,        // reached through "marked"
    KXpropertyengine = 619,      // the special folder words 619-623
    KXpropertyhome = 623,
    KXpropertyarrays = 642,      // codes from here are array-valued
    KXpropertyenglishoffset = 1000,
    KXpropertysystemoffset = 2000,
};

// The classes of property codes.
enum KXPropertyClass : uint8_t {
    KXpropertyclassobject = 0,         // needs an object
    KXpropertyclassglobal = 1,         // never takes an object
    KXpropertyclassglobalorobject = 2, // global without "of", else the object's
    KXpropertyclassindexed = 3,        // global with an optional "[index]"
};

KXPropertyClass KXPropertyClassify(uint32_t code);

class KXProperty : public KXExpression {
public:
    KXProperty();
    ~KXProperty() override;

    // Reads the reference; article tells that "the" came first (the "set"
    // statement always passes it). 1, or 0 with a parse error recorded
    // (none where the words may be read another way).
    int Parse(KXTokenizer &t, bool article) override;
    // The property's value into w: 1, or 0 after an execution error.
    int Eval(KXWorkValue &w) override;
    // Assigns w's content to the property: 1, or 0 after the property's
    // own execution errors (the caller adds its own).
    virtual int Set(KXWorkValue &w);
    // The final code, name and key of a custom property reference (a
    // variable may name a built-in property); names are retained. 1, or 0
    // after error 422 when the key fails.
    int GetCustomName(KXWorkValue &w, uint32_t *finalCode, KXName **name, KXName **keyName);
    // The object the value's text names, with no error recorded; or null.
    KXObject *ResolveObject(KXWorkValue &w);

    uint32_t GetCode() const { return code; }
    uint32_t GetFormFunction() const { return formFunction; }
    uint32_t GetCountKind() const { return countKind; }
    uint32_t GetCountQualifier() const { return countQualifier; }
    bool IsEffective() const { return effective != 0; }
    bool HasVariable() const { return variable != nullptr; }
    bool HasKey() const { return key != nullptr; }
    const KXName *GetCustomNameLiteral() const { return customName; }
    // Whether a failed parse had read a date or time adjective: the words
    // can then be read no other way, and the parse error stands.
    bool IsCommitted() const { return committed; }

private:
    int ParseAdjective(KXTokenizer &t);
    int ParseByClass(KXTokenizer &t, bool article, KXName *word);
    int ParseObjectClause(KXTokenizer &t, bool article, KXName *word);
    // The property word taken as the name of a variable instead.
    int ParseAsVariable(KXTokenizer &t, KXName *word);
    // The object clause's chunk: 1, or 0 after parse error 290.
    int ParseTarget(KXTokenizer &t, bool article);
    // The object path of reading (set clear) or assigning w: 1, or 0
    // after the object's errors.
    int AccessObject(KXWorkValue &w, bool set);
    KXObject *TargetObject(KXWorkValue &w, uint32_t *part);
    int ParseCount(KXTokenizer &t, bool *counted);
    int ParseKey(KXTokenizer &t, uint16_t badExpression, uint16_t missingBracket);
    int ParseCustom(KXTokenizer &t, bool article);
    // Whether a reading or an assignment goes to the global properties.
    bool IsGlobalReference() const;

    uint32_t countKind = 0;
    uint32_t countQualifier = 0;
    uint32_t code = 0;
    uint32_t formFunction = 0;
    KXObject *owner = nullptr;
    KXExpression *variable = nullptr;  // owned
    uint8_t effective = 0;
    KXName *customName = nullptr;      // retained
    KXExpression *key = nullptr;       // owned
    KXChunk *target = nullptr;         // owned; the object or the counted container
    bool committed = false;
};

#endif
