// Commands that hand URLs to the running script and rename files: "load"
// and "unload" send "loadURL" and "unloadURL"; "post" sends "postURL" and
// puts what its handler left in the URL result into "it"; "rename" moves
// a file or folder to a new name.
#ifndef KX_COMMANDS_TRANSFER_H
#define KX_COMMANDS_TRANSFER_H

#include "script/scr_node.h"

#include <cstdint>

// Statement codes.
const int16_t KXstatementload = 61;
const int16_t KXstatementpost = 78;
const int16_t KXstatementrename = 91;
const int16_t KXstatementunload = 128;

// Errors.
enum : uint16_t {
    KXerrorloadurl = 216,
    KXerrorloadcallback = 217,
    KXerrorpostdata = 282,
    KXerrorpostto = 283,
    KXerrorposturl = 284,
    KXerrorrenameform = 318,
    KXerrorunloadurl = 433,
    KXerrorloadurlvalue = 288,
    KXerrorloadcallbackvalue = 289,
    KXerrorposturlvalue = 398,
    KXerrorpostdatavalue = 399,
    KXerrorrenameold = 486,
    KXerrorrenamenew = 487,
    KXerrorunloadurlvalue = 612,
};

// "load [url] url [with [word] callback]".
class KXLoad : public KXStatement {
public:
    ~KXLoad() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *url = nullptr;
    KXExpression *callback = nullptr;
};

// "unload [url] url".
class KXUnload : public KXStatement {
public:
    ~KXUnload() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *url = nullptr;
};

// "post data to [url] url".
class KXPost : public KXStatement {
public:
    ~KXPost() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *data = nullptr;
    KXExpression *url = nullptr;
    KXVariableRef *it = nullptr;
};

// "rename [file] [folder] old [to] new".
class KXRename : public KXStatement {
public:
    ~KXRename() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *from = nullptr;
    KXExpression *to = nullptr;
};

#endif
