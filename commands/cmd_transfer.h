// Commands that hand URLs and documents on and rename files: "load" and
// "unload" send "loadURL" and "unloadURL" to the running script; "post"
// sends "postURL" and puts what its handler left in the URL result into
// "it"; "launch" starts a program or hands a document or URL to the
// desktop's opener; "rename" moves a file or folder to a new name.
#ifndef KX_COMMANDS_TRANSFER_H
#define KX_COMMANDS_TRANSFER_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>

// Statement codes.
const int16_t KXstatementlaunch = 58;
const int16_t KXstatementload = 61;
const int16_t KXstatementpost = 78;
const int16_t KXstatementrename = 91;
const int16_t KXstatementunload = 128;

// Errors.
enum : uint16_t {
    KXerrorlaunchform = 212,
    KXerrorloadurl = 216,
    KXerrorloadcallback = 217,
    KXerrorpostdata = 282,
    KXerrorpostto = 283,
    KXerrorposturl = 284,
    KXerrorrenameform = 318,
    KXerrorunloadurl = 433,
    KXerrorlaunchvalue = 280,
    KXerrorloadurlvalue = 288,
    KXerrorloadcallbackvalue = 289,
    KXerrorposturlvalue = 398,
    KXerrorpostdatavalue = 399,
    KXerrorrenameold = 486,
    KXerrorrenamenew = 487,
    KXerrorunloadurlvalue = 612,
};

// "launch document doc", "launch url url", "launch program" and "launch
// doc with program".
class KXLaunch : public KXStatement {
public:
    ~KXLaunch() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // A URL with every byte but letters, digits and "$-_.+!*'%(),;/?:@&=#"
    // written as "%" and two upper-case hexadecimal digits.
    static std::string EscapeURL(const std::string &url);

private:
    KXExpression *document = nullptr;
    KXExpression *program = nullptr;
    bool isURL = false;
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
