// The names of the built-in messages (and a few other texts the engine
// uses everywhere), interned once at start-up into globals of their own;
// code sends messages through these globals and never interns the text again.
#ifndef KX_OBJECTS_RUNTIME_NAMES_H
#define KX_OBJECTS_RUNTIME_NAMES_H

#include "foundation/fnd_names.h"

// X(global, text), in the order of interning.
#define KX_MESSAGE_NAMES(X) \
    X(KXnamemsg, "msg") \
    X(KXnameeach, "each") \
    X(KXnameit, "it") \
    X(KXnamehelvetica, "Helvetica") \
    X(KXnameappleevent, "appleEvent") \
    X(KXnamearrowkey, "arrowKey") \
    X(KXnameasserterror, "assertError") \
    X(KXnamebackspacekey, "backspaceKey") \
    X(KXnameclosebackground, "closeBackground") \
    X(KXnameclosecard, "closeCard") \
    X(KXnameclosecontrol, "closeControl") \
    X(KXnameclosefield, "closeField") \
    X(KXnameclosestack, "closeStack") \
    X(KXnameclosestackrequest, "closeStackRequest") \
    X(KXnamecolorchanged, "colorChanged") \
    X(KXnamecommandkeydown, "commandKeyDown") \
    X(KXnamecontrolkeydown, "controlKeyDown") \
    X(KXnamecopykey, "copyKey") \
    X(KXnamecurrenttimechanged, "currentTimeChanged") \
    X(KXnamecutkey, "cutKey") \
    X(KXnamedebugstr, "debugStr") \
    X(KXnamedeletebackground, "deleteBackground") \
    X(KXnamedeletebutton, "deleteButton") \
    X(KXnamedeletecard, "deleteCard") \
    X(KXnamedeleteeps, "deleteEPS") \
    X(KXnamedeletefield, "deleteField") \
    X(KXnamedeletegraphic, "deleteGraphic") \
    X(KXnamedeletegroup, "deleteGroup") \
    X(KXnamedeleteimage, "deleteImage") \
    X(KXnamedeletekey, "deleteKey") \
    X(KXnamedeletescrollbar, "deleteScrollbar") \
    X(KXnamedeleteplayer, "deletePlayer") \
    X(KXnamedeletestack, "deleteStack") \
    X(KXnamedeletewidget, "deleteWidget") \
    X(KXnamedeleteurl, "deleteURL") \
    X(KXnamedesktopchanged, "desktopChanged") \
    X(KXnamedragdrop, "dragDrop") \
    X(KXnamedragend, "dragEnd") \
    X(KXnamedragenter, "dragEnter") \
    X(KXnamedragleave, "dragLeave") \
    X(KXnamedragmove, "dragMove") \
    X(KXnamedragstart, "dragStart") \
    X(KXnameeditscript, "editScript") \
    X(KXnameenterinfield, "enterInField") \
    X(KXnameenterkey, "enterKey") \
    X(KXnameerrordialog, "errorDialog") \
    X(KXnameescapekey, "escapeKey") \
    X(KXnameeval, "eval") \
    X(KXnameexitfield, "exitField") \
    X(KXnamefocusin, "focusIn") \
    X(KXnamefocusout, "focusOut") \
    X(KXnamefunctionkey, "functionKey") \
    X(KXnamegetcachedurls, "getCachedURLs") \
    X(KXnamegeturl, "getURL") \
    X(KXnamegeturlstatus, "getURLStatus") \
    X(KXnamegradienteditended, "gradientEditEnded") \
    X(KXnamegradienteditstarted, "gradientEditStarted") \
    X(KXnamehelp, "help") \
    X(KXnamehotspotclicked, "hotSpotClicked") \
    X(KXnameiconmenupick, "iconMenuPick") \
    X(KXnameiconmenuopening, "iconMenuOpening") \
    X(KXnamestatusiconmenupick, "statusIconMenuPick") \
    X(KXnamestatusiconmenuopening, "statusIconMenuOpening") \
    X(KXnamestatusiconclick, "statusIconClick") \
    X(KXnamestatusicondoubleclick, "statusIconDoubleClick") \
    X(KXnameiconifystack, "iconifyStack") \
    X(KXnameidchanged, "idChanged") \
    X(KXnameidle, "idle") \
    X(KXnameinternal, "internal") \
    X(KXnameinternal2, "internal2") \
    X(KXnameinternal3, "internal3") \
    X(KXnamekeydown, "keyDown") \
    X(KXnamekeyup, "keyUp") \
    X(KXnamekeyboardactivated, "keyboardActivated") \
    X(KXnamekeyboarddeactivated, "keyboardDeactivated") \
    X(KXnamelibrarystack, "libraryStack") \
    X(KXnamelinkclicked, "linkClicked") \
    X(KXnameloadurl, "loadURL") \
    X(KXnamemainstackchanged, "mainStackChanged") \
    X(KXname_mainstackschanged, "_mainStacksChanged") \
    X(KXnamemenupick, "menuPick") \
    X(KXnamemessage, "message") \
    X(KXnamemessagehandled, "messageHandled") \
    X(KXnamemessagenothandled, "messageNotHandled") \
    X(KXnamemousedoubledown, "mouseDoubleDown") \
    X(KXnamemousedoubleup, "mouseDoubleUp") \
    X(KXnamemousedown, "mouseDown") \
    X(KXnamemousedowninbackdrop, "mouseDownInBackdrop") \
    X(KXnamemouseenter, "mouseEnter") \
    X(KXnamemouseleave, "mouseLeave") \
    X(KXnamemousemove, "mouseMove") \
    X(KXnamemouserelease, "mouseRelease") \
    X(KXnamemousestilldown, "mouseStillDown") \
    X(KXnamemouseup, "mouseUp") \
    X(KXnamemouseupinbackdrop, "mouseUpInBackdrop") \
    X(KXnamemousewithin, "mouseWithin") \
    X(KXnamemovecontrol, "moveControl") \
    X(KXnamemovestack, "moveStack") \
    X(KXnamemovestopped, "moveStopped") \
    X(KXnamemovietouched, "movieTouched") \
    X(KXnamenamechanged, "nameChanged") \
    X(KXnamenewbackground, "newBackground") \
    X(KXnamenewcard, "newCard") \
    X(KXnamenewstack, "newStack") \
    X(KXnamenewtool, "newTool") \
    X(KXnamenodechanged, "nodeChanged") \
    X(KXnameobjectselectionended, "objectSelectionEnded") \
    X(KXnameobjectselectionstarted, "objectSelectionStarted") \
    X(KXnameopenbackground, "openBackground") \
    X(KXnameopencard, "openCard") \
    X(KXnameopencontrol, "openControl") \
    X(KXnameopenfield, "openField") \
    X(KXnameopenstack, "openStack") \
    X(KXnameoptionkeydown, "optionKeyDown") \
    X(KXnamepastekey, "pasteKey") \
    X(KXnameplaypaused, "playPaused") \
    X(KXnameplayratechanged, "playRateChanged") \
    X(KXnameplaystarted, "playStarted") \
    X(KXnameplaystopped, "playStopped") \
    X(KXnameposturl, "postURL") \
    X(KXnamepreopenbackground, "preOpenBackground") \
    X(KXnamepreopencard, "preOpenCard") \
    X(KXnamepreopencontrol, "preOpenControl") \
    X(KXnamepreopenstack, "preOpenStack") \
    X(KXnamepropertychanged, "propertyChanged") \
    X(KXnameputurl, "putURL") \
    X(KXnameqtdebugstr, "QTDebugStr") \
    X(KXnamerawkeydown, "rawKeyDown") \
    X(KXnamerawkeyup, "rawKeyUp") \
    X(KXnamerelaunch, "relaunch") \
    X(KXnamereleasestack, "releaseStack") \
    X(KXnamereloadstack, "reloadStack") \
    X(KXnameresizecontrol, "resizeControl") \
    X(KXnameresizecontrolended, "resizeControlEnded") \
    X(KXnameresizecontrolstarted, "resizeControlStarted") \
    X(KXnameresizestack, "resizeStack") \
    X(KXnameresolutionerror, "resolutionError") \
    X(KXnameresume, "resume") \
    X(KXnameresumestack, "resumeStack") \
    X(KXnamereturninfield, "returnInField") \
    X(KXnamereturnkey, "returnKey") \
    X(KXnamesavestackrequest, "saveStackRequest") \
    X(KXnamescriptparsingerror, "scriptParsingError") \
    X(KXnamescriptexecutionerror, "scriptExecutionError") \
    X(KXnamescrollbarbeginning, "scrollbarBeginning") \
    X(KXnamescrollbardrag, "scrollbarDrag") \
    X(KXnamescrollbarend, "scrollbarEnd") \
    X(KXnamescrollbarlinedec, "scrollbarLineDec") \
    X(KXnamescrollbarlineinc, "scrollbarLineInc") \
    X(KXnamescrollbarpagedec, "scrollbarPageDec") \
    X(KXnamescrollbarpageinc, "scrollbarPageInc") \
    X(KXnameselectedobjectchanged, "selectedObjectChanged") \
    X(KXnameselectionchanged, "selectionChanged") \
    X(KXnamesignal, "signal") \
    X(KXnameshutdown, "shutDown") \
    X(KXnameshutdownrequest, "shutDownRequest") \
    X(KXnamesocketerror, "socketError") \
    X(KXnamesocketclosed, "socketClosed") \
    X(KXnamesockettimeout, "socketTimeout") \
    X(KXnamestartup, "startUp") \
    X(KXnamesuspend, "suspend") \
    X(KXnamesuspendstack, "suspendStack") \
    X(KXnametabkey, "tabKey") \
    X(KXnametextchanged, "textChanged") \
    X(KXnametrace, "trace") \
    X(KXnametracebreak, "traceBreak") \
    X(KXnametracedone, "traceDone") \
    X(KXnametraceerror, "traceError") \
    X(KXnameundochanged, "undoChanged") \
    X(KXnameundokey, "undoKey") \
    X(KXnameuniconifystack, "uniconifyStack") \
    X(KXnameunloadurl, "unloadURL") \
    X(KXnameupdatescreen, "updateScreen") \
    X(KXnameupdatevariable, "updateVariable")

// Turns each pair of the list into a declaration: the pair KXnamemsg, "msg" becomes an extern
// pointer called KXnamemsg, and the text is dropped. The source file expands the same list twice
// more, for the definitions and for the table of texts, so a new message needs only one new line
// in the list and a higher KXmessagenamecount. With 175 lines and the constant still 174, the
// static_assert beside the table stops the build.
#define KX_DECLARE_NAME(global, text) extern KXName *global;
// These pointers are null until KXNamesInitialize has run and again after KXNamesFinalize, so code
// that sends a message or compares a name through them must run between the two. Start-up
// therefore fills them directly after the name table is set up, before it reads options or creates
// any global variable. The globals are plain, writable pointers: nothing but those two functions
// should assign to them, since KXNamesFinalize releases whatever each one holds at that moment.
KX_MESSAGE_NAMES(KX_DECLARE_NAME)
#undef KX_DECLARE_NAME

const unsigned KXmessagenamecount = 174;

// Interns every name; false (with none left interned) when memory runs out.
bool KXNamesInitialize();
// Releases each name and sets its global back to null, so a stale pointer cannot be used
// afterwards. It also serves as the clean-up of a KXNamesInitialize that failed half way.
// KXRuntimeClose calls it only for the ending that frees everything, after scripts, stacks and
// variables are gone and before KXNameTableFinalize takes down the table the names were interned
// in. With the ending for process exit it is not called, and the names stay valid to the end.
void KXNamesFinalize();

#endif
