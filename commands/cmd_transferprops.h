// What scripts see of the transfer channels: the clipboardData and
// dragData properties (an element per transfer type, read with conversion
// and stored on the channel), the clipboard function and the names the
// keys function lists for a channel.
#ifndef KX_COMMANDS_TRANSFERPROPS_H
#define KX_COMMANDS_TRANSFERPROPS_H

#include <cstdint>

class KXExpression;
class KXWorkValue;

// Execution error of an element name that does not evaluate.
enum : uint16_t { KXerrortransferindex = 422 };

// Reads the element named by key (none: "text") of the channel of the
// property code (dragData 117, clipboardData 122) into w. Data that is
// not there reads empty with a message in the result; 0 only after the
// key's error.
int KXTransferPropertyGet(uint32_t code, KXExpression *key, KXWorkValue &w, uint16_t line, uint16_t column);
// Stores w's text as the element; 0 after the key's error or when the
// channel does not take it.
int KXTransferPropertySet(uint32_t code, KXExpression *key, KXWorkValue &w, uint16_t line, uint16_t column);
// The names of the elements the channel offers, one per line; empty with
// "unable to query clipboard" in the result when it offers nothing. False
// when memory runs out.
bool KXTransferKeysList(uint32_t code, KXWorkValue &w);
// The kind of data on the clipboard: "files", "objects", "image",
// "private", "text" or "empty"; false when memory runs out.
bool KXClipboardKind(KXWorkValue &w);
// The drag settings (acceptDrop, dragAction, allowableDragActions,
// dragImage, dragImageOffset, dragDelta): as KXGlobalPropertyGet and
// KXGlobalPropertySet for these codes, KXglobalpropnothandled for others.
int KXDragPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXDragPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
