// The home object: the single object at the end of every message path and
// the owner of every stack the engine holds.
//
// It keeps three rings of stacks: the main stacks (stacks read from files,
// each the owner of its substacks; the first one is the home stack), the
// menu stacks (stacks made to show button menus) and the engine's own
// stacks (the tooltip window). A message that neither its target nor any
// owner handled arrives here and is offered to the library stacks (the
// last one put in use first), then to the back scripts, then to the loaded
// plug-ins. The home object also answers the defaults of the appearance
// properties that objects inherit, finds stacks by name, window or alt id,
// and locates and reads stack files.
#ifndef KX_OBJECTS_DISPATCH_H
#define KX_OBJECTS_DISPATCH_H

#include "objects/obj_object.h"
#include "objects/obj_properties.h"

#include <cstdint>
#include <map>
#include <string>

class KXStack;
class KXField;
struct KXPasteboard;
class KXObjectHandle;
class KXStream;

// Execution error of asking the home object for a property it has no
// default for.
enum : uint16_t { KXerrordispatchproperty = 348 };


// Status of a stack file that could not be found or read.
const int KXstackfilefailed = 2;

class KXExternalHandlerList;
class KXWinFont;
struct KXGfxPlatformFont;
class KXDispatch : public KXObject {
public:
    KXDispatch();
    // Deletes every remaining main stack, then frees what the object holds.
    ~KXDispatch() override;
    // Lets go of the main stacks without deleting them, for a process that
    // ends next and leaves their memory to the system.
    void AbandonStacks();
    KXDispatch(const KXDispatch &) = delete;
    KXDispatch &operator=(const KXDispatch &) = delete;

    // The defaults that objects inherit; execution error 348 for any other.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    // Accepted and ignored for every property.
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // The end of the message path: library stacks, back scripts, plug-ins.
    int HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing) override;
    // Whether stacks may be opened editable and scripts read and set.
    virtual bool AllowsEditing(bool flag);
    // Pastes the clipboard: text into the active field, else (with the
    // pointer tool, or when forced) its objects or picture onto the
    // current card of the default stack, selected; the last object pasted
    // goes to out. False when nothing was pasted, or when an object could
    // not be placed (out then names the last one that was, if any)
    // (objects/obj_paste.cpp).
    bool Paste(KXObject **out, bool force);
    using KXObject::Paste;

    // ---- stack rings
    void AddMainStack(KXStack *stack);
    void RemoveMainStack(KXStack *stack);
    bool IsMainStack(const KXStack *stack) const;
    // The first main stack (the home stack), or null.
    KXStack *GetStacks() const { return mainStacks; }
    void AddMenuStack(KXStack *stack);
    void RemoveMenuStack(KXStack *stack);
    void AddHomeStack(KXStack *stack);
    void RemoveHomeStack(KXStack *stack);
    bool IsHomeStack(const KXStack *stack) const;
    // Destroys a stack, taking it out of the main stacks when asked and
    // moving the default stacks off it first.
    void DestroyStack(KXStack *stack, bool remove);
    // The short name of every main stack, one per line.
    bool ListMainStacks(KXWorkValue &value);
    // Runs the routine on each main stack until one answers false; true
    // when every one answered true (or there is none).
    bool VisitMainStacks(bool (*routine)(KXStack *stack, void *data), void *data);

    // ---- lookups
    // The stack (main, menu or engine-owned, or a substack) showing the
    // window; null for no window.
    KXStack *FindStackByWindow(void *window);
    // The same for the id the display gives a stack's window (its
    // windowId); null for 0.
    KXStack *FindStackByWindowId(uint32_t windowId);
    // The first main stack or substack with that alt id; null for 0.
    KXStack *FindStackByAltId(uint16_t altId);
    // A stack by name: open main stacks and their substacks, then stack
    // files by that name. Null for an empty name or when nothing matches.
    KXStack *FindStack(const KXStringRef &name);
    // The first object of the type and id (by name) in any main stack or
    // its substacks.
    KXObject *FindObjectById(uint32_t type, uint32_t objectId);
    KXObject *FindObjectByName(uint32_t type, const char *text);

    // ---- stack files (statuses: 0 success, 2 failure)
    // The two folders searched for stack files: the current folder at
    // start-up, then the executable's folder. Either may be null.
    bool SetFolders(const char *startFolder, const char *executableFolder);
    const char *GetStartFolder() const { return folders[0]; }
    const char *GetExecutableFolder() const { return folders[1]; }
    // Opens "folder/name" in the start-up folder, then in the executable's.
    KXStream *OpenInFolders(const char *fileName, std::string *path);
    // Opens "entry/name" for each ";"-separated entry of the environment
    // variable.
    KXStream *OpenOnPathList(const char *variable, const char *fileName, std::string *path);
    // Finds the file by name in the usual places and reads it; 2 with the
    // output untouched when no file opens.
    int LocateStackFile(const KXStringRef &name, KXStack **stack);
    // ReadStackFile, then the stack font table is cleared.
    int LoadStack(const char *fileName, const char *importName, KXStream *stream, KXStack **stack);
    // Reads one stack file from an open stream and registers it as a main
    // stack (or answers the main stack of that name already registered).
    int ReadStackFile(const char *fileName, const char *importName, KXStream *stream, KXStack **stack);
    // Reads a stream holding nothing but a stack file; the stack becomes
    // the home stack. 2 without a message on any failure.
    int ReadStackFromStream(KXStream *stream, KXStack **stack);
    // Saves the stack to the path (empty: its own file), as a script-only
    // stack when it is one; 0, or 2 with the reason in the result.
    int SaveStack(KXStack *stack, const char *path);
    int WriteStackFile(KXStack *stack, const char *path);
    int WriteStackScriptFile(KXStack *stack, const char *path);

    // ---- library names
    // Maps a library name to a path from text of the form "name:path",
    // split at the first colon. False without a colon or a name.
    bool SetLibraryPath(const KXStringRef &entry);
    // The path mapped to the library name, when it has a non-empty one.
    bool ResolveLibraryPath(const char *name, std::string *path) const;

    // ---- the popped-up menu: its object takes the pointer's events
    // Records the object and clears the press its card remembers, which
    // the menu now follows instead.
    void SetMenuOwner(KXObject *object);
    void ClearMenuOwner();
    // Asks the owner, when there is one, to close its menu.
    void CloseMenu();
    using KXObject::CloseMenu;

    // ---- fonts
    // The platform font of a name, size, text style and printer flag from
    // the home object's font ring, made when missing; none when no face
    // can be had.
    const KXGfxPlatformFont *LoadFont(const char *name, uint16_t size, uint16_t style, bool printer);
    // Deletes the ring's fonts (the fonts in use keep their faces).
    void FreeFonts();

    // ---- plug-ins of the home object, which answer at the end of every
    // message path
    // Loads the library by name or path into the home object's list
    // (made on first use); false when secure mode forbids externals or the
    // library could not be loaded. A list left without any handler goes
    // again, and that answers false too.
    bool LoadExternal(const char *path);

    // ---- cursors
    // Before the display rebuilds its standard cursors: the cursor and
    // defaultCursor properties and every stack's own cursor let go of the
    // standard ones, so that the new ones are applied afresh.
    void ForgetCursors();

    // ---- start-up
    // Sends "startUp" to the current card of the default stack.
    void SendStartUp(bool relaunch);
    // Loads the project carried in the executable and starts it: 0, or 2
    // with the reason (when there is one) in the result.
    int KXInstallerStartup();

    // ---- pointer events for a stack (objects/obj_mousestate.cpp)
    // A move to a point of the stack's window, a press and a release of a
    // button: to the object of a popped-up menu while one is up, else to
    // the stack. True when handled.
    bool MouseMove(KXStack *stack, int16_t x, int16_t y);
    bool MouseDown(KXStack *stack, uint16_t button);
    bool MouseUp(KXStack *stack, uint16_t button);
    using KXObject::MouseMove;
    using KXObject::MouseDown;
    using KXObject::MouseUp;
    // The close box of the stack's window: "closeStackRequest" to its
    // current card, and the stack closes unless a handler keeps it.
    void WindowCloseRequest(KXStack *stack);

    bool IsInternalDrag() const { return internalDrag != 0; }
    bool IsDragTarget() const { return dragTarget != 0; }

    // ---- drag and drop (objects/obj_dragdrop.cpp)
    // The pointer of a stack's window, at a point of the window: moves
    // (a button held far enough from its press starts a drag), presses and
    // releases; while a drag the engine started runs they drive it.
    bool WindowMouseMove(KXStack *stack, int16_t x, int16_t y);
    bool WindowMouseDown(KXStack *stack, uint16_t button);
    bool WindowMouseUp(KXStack *stack, uint16_t button);
    // The pointer was dragged from a press: the object under it may start
    // a drag and drop.
    void WindowMouseDrag(KXStack *stack);
    // A drag entering, moving over (answering the action) and leaving a
    // stack's window, and dropping on it (answering the action taken, none
    // when the drop took nothing).
    void DragEnter(KXStack *stack, KXPasteboard *pasteboard);
    uint32_t DragMove(KXStack *stack, int16_t x, int16_t y);
    void DragLeave(KXStack *stack);
    uint32_t Drop(KXStack *stack);
    // Completes a drop: "dragDrop" to the target, "dragEnd" to the source
    // and the default moving or copying of text between fields. Outside:
    // the drop ended away from the engine's windows. False when the drop
    // took nothing: its data could not be read, or the text the field was
    // to take by default could not be had; the drag's action is then none.
    bool DragDrop(bool outside);

    // ---- fields, in their fixed order
    void *reserved;
    KXStack *mainStacks;
    KXWinFont *fontCache;
    uint8_t unusedByte;
    KXObject *menuOwner;
    KXStack *menuStacks;
    char *folders[2];
    uint8_t internalDrag;
    uint8_t dragTarget;
    uint8_t dragEndSent;
    KXExternalHandlerList *externals;
    KXStack *homeStacks;
    KXVariableValue *emptyArray;

    // Imports the stream as a stack of the older card-stack format and
    // registers it as a main stack: 0 with the stack, else 2 with nothing
    // registered.
    int ImportOldStack(const char *fileName, KXStream *stream, KXStack **out);

private:
    // Library names and the paths they load from.
    std::map<std::string, std::string> libraryPaths;

    // Reads a file that has no stack-file header: a script-only stack.
    int ReadOtherFile(const char *fileName, KXStream *stream, int64_t start, KXStack **out);
    // Makes the text the script of the only stack, "sabScript", of an
    // engine started on a plain script file.
    int RunScriptFile(const KXStringRef &text, KXStack **out);
    // ReadOldStackFile, with "file is not a stack" when it fails.
    int ReadOldStackFile(const char *fileName, KXStream *stream, KXStack **out);
    // Registers a stack just read: the main stack of the same name when
    // there is one, else the new stack as a new main stack.
    int RegisterStack(KXStack *stack, const char *fileName, KXStack **out);
    // A main stack of that name, without regard to case.
    KXStack *FindMainStackNamed(const KXName *name);
    // One step of the engine's own drag loop over a point of the stack's
    // window, and a drop of a field's text on itself (false when it took
    // nothing).
    void OwnDragMove(KXStack *stack, int16_t x, int16_t y);
    bool DropWithinField(KXField *field);
};

// The object that start-up, reload and shutdown messages go to: the current
// card of the default stack, or the stack itself while it has no cards;
// null without a default stack.
KXObject *KXDefaultMessageTarget();

// The engine's font loader over the home object's ring: the record with
// one more reference to its face, for the caller to release; false
// without a home object or a face.
bool KXDispatchFontLoad(const char *name, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out);

// The home object, made at start-up and deleted at shutdown.
extern KXDispatch *KXdispatcher;
// The stacks in use as libraries ("stacksInUse"), oldest first, held
// through weak handles so that a deleted stack is never offered a message.
extern KXObjectHandle **KXlibrarystacks;
extern uint16_t KXlibrarystackcount;
// Set whenever the main stacks change.
extern uint8_t KXmainstackschanged;

// Puts a stack in use as a library (at the end; a stack already in use
// stays where it is). False when memory runs out.
bool KXLibraryStackAdd(KXStack *stack);
// Takes a stack out of use; false when it was not in use.
bool KXLibraryStackRemove(KXStack *stack);
// Forgets every library stack (shutdown).
void KXLibraryStacksFree();

#endif
