// The catalogue of command and built-in function classes, by family. Each
// family answers the codes of its own classes with a fresh, unparsed node
// and null for every other code (and when memory runs out); the node
// factories ask the families in turn and fall back to their placeholders
// for codes that no family claims. A family that gains classes changes its
// own file only.
#ifndef KX_COMMANDS_CATALOGUE_H
#define KX_COMMANDS_CATALOGUE_H

#include <cstdint>

class KXExpression;
class KXStatement;

// ---- built-in functions (function codes) ----------------------------------

// Text and data conversion: base64, URL encoding, compression, character
// codes, case, base conversion (cmd_fnconvert).
KXExpression *KXConversionFunctionCreate(int16_t code);
// binaryEncode and binaryDecode (cmd_fnbinary).
KXExpression *KXBinaryFunctionCreate(int16_t code);
// format (cmd_fnformat).
KXExpression *KXFormatFunctionCreate(int16_t code);
// Matching, searching and evaluation: the offsets, matchText, replaceText,
// merge, value (cmd_fnmatch).
KXExpression *KXMatchingFunctionCreate(int16_t code);
// System, time and environment (cmd_fnsystem).
KXExpression *KXSystemFunctionCreate(int16_t code);
// Dates and times (cmd_fndate).
KXExpression *KXDateFunctionCreate(int16_t code);
// Numeric and statistical functions (cmd_fnnumeric).
KXExpression *KXNumericFunctionCreate(int16_t code);
// Digests and UUIDs (cmd_fndigest).
KXExpression *KXDigestFunctionCreate(int16_t code);
// Network, clipboard, event and script introspection (cmd_fnscript).
KXExpression *KXIntrospectionFunctionCreate(int16_t code);
// Files, folders, paths and resources (cmd_fnfile).
KXExpression *KXFileFunctionCreate(int16_t code);
// shell and the lists of open files and processes (cmd_fnprocess).
KXExpression *KXProcessFunctionCreate(int16_t code);
// The registry functions (cmd_fnregistry).
KXExpression *KXRegistryFunctionCreate(int16_t code);
// Socket addresses, host names, open sockets, the proxy script and the URL
// questions (cmd_fnnetwork).
KXExpression *KXNetworkFunctionCreate(int16_t code);
// The keys of an array or of the clipboard's and the drag's data (cmd_fnkeys).
KXExpression *KXKeysFunctionCreate(int16_t code);
// selectedChunk, selectedLine, selectedLoc, selectedText, selectedField,
// selectedObject, selectedButton and selectedImage (cmd_fnselection).
KXExpression *KXSelectionFunctionCreate(int16_t code);
// foundChunk, foundField, foundLine, foundLoc and foundText (cmd_fnfound).
KXExpression *KXFoundFunctionCreate(int16_t code);
// globalLoc and localLoc (cmd_fnlocation).
KXExpression *KXLocationFunctionCreate(int16_t code);
// The pointer and the last click (cmd_fnmouse).
KXExpression *KXMouseFunctionCreate(int16_t code);
// openStacks, stacks, mainStacks and topStack (cmd_fnstacks).
KXExpression *KXStackListFunctionCreate(int16_t code);
// colorNames and mouseColor (cmd_fncolors).
KXExpression *KXDisplayColorFunctionCreate(int16_t code);
// exists, owner, me, target, intersect, within, textHeightSum and
// measureText (cmd_fnobjects).
KXExpression *KXObjectFunctionCreate(int16_t code);
// The windows' state: controlAtLoc, controlAtScreenLoc, focusedObject,
// menuObject, menus, frontScripts, backScripts, pendingMessages,
// movingControls and dropChunk (cmd_fnwindows).
KXExpression *KXWindowFunctionCreate(int16_t code);
// The modifier keys and the keys held down (cmd_fnkeyboard).
KXExpression *KXKeyboardFunctionCreate(int16_t code);
// The screens' rectangles, depth, type, name and vendor (cmd_fnscreen).
KXExpression *KXScreenFunctionCreate(int16_t code);
// fontNames, fontSizes, fontStyles and fontLanguage (cmd_fnfonts).
KXExpression *KXFontFunctionCreate(int16_t code);

// ---- commands (command codes) ----------------------------------------------

// Message, script and library commands (cmd_message).
KXStatement *KXMessageCommandCreate(int16_t code);
// File, process and socket commands (cmd_file).
KXStatement *KXFileCommandCreate(int16_t code);
// Cipher, import, export and filter commands (cmd_filter).
KXStatement *KXFilterCommandCreate(int16_t code);
// Arithmetic and array commands (cmd_arithmetic).
KXStatement *KXArithmeticCommandCreate(int16_t code);
// Show, hide, lock, unlock, push, pop and save (cmd_show).
KXStatement *KXShowCommandCreate(int16_t code);
// Create, copy and delete of objects, folders and aliases (cmd_create).
KXStatement *KXObjectCommandCreate(int16_t code);
// encrypt and decrypt (cmd_cipher).
KXStatement *KXCipherCommandCreate(int16_t code);
// select (cmd_select).
KXStatement *KXSelectCommandCreate(int16_t code);
// The go command (cmd_go).
KXStatement *KXGoCommandCreate(int16_t code);
// type and focus (cmd_input).
KXStatement *KXInputCommandCreate(int16_t code);
// The click command (cmd_click).
KXStatement *KXClickCommandCreate(int16_t code);
// The drag command (cmd_drag).
KXStatement *KXDragCommandCreate(int16_t code);
// The replace command (cmd_replace).
KXStatement *KXReplaceCommandCreate(int16_t code);
// The grab command (cmd_grab).
KXStatement *KXGrabCommandCreate(int16_t code);
// The window-mode commands (cmd_window).
KXStatement *KXWindowCommandCreate(int16_t code);
// launch, load, unload, post and rename (cmd_transfer).
KXStatement *KXTransferCommandCreate(int16_t code);
// flip, rotate, crop and record (cmd_imageedit).
KXStatement *KXImageEditCommandCreate(int16_t code);
// import and export (cmd_importexport).
KXStatement *KXImportExportCommandCreate(int16_t code);
// relayer, group, ungroup, place, remove, the flag commands disable,
// enable, hilite and unhilite, and compact (cmd_layers).
KXStatement *KXLayerCommandCreate(int16_t code);
// The move command (cmd_move).
KXStatement *KXMoveCommandCreate(int16_t code);
// beep, play and prepare (cmd_media).
KXStatement *KXMediaCommandCreate(int16_t code);
// answer and ask (cmd_answer).
KXStatement *KXDialogCommandCreate(int16_t code);
// The print command (cmd_print).
KXStatement *KXPrintCommandCreate(int16_t code);

#endif
