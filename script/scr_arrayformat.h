// The two byte forms in which arrays leave memory, both big-endian.
//
// The stored form is what stack files keep for a custom property set: flat
// (only elements that are not arrays), every value as text:
//   count word   bits 0-29 records that follow; bit 30 text lengths take 4
//                bytes (else 2); bit 31 the mode flag
//   per record   key length + 1 (1 byte), key, NUL, text length, text
//
// The encoded form keeps undefined values, numbers and nested arrays: it is
// what the encoding script function produces and the decoding one reads,
// and what stack files keep for the nested arrays of property sets. A value
// is a kind byte and its payload; an encoded array is a 32-bit count, the
// element records and a terminating 0; an element record is a kind byte, a
// 32-bit record length (from that field to the end of the record), the key
// with its NUL and the payload.
//
// The operations are members of KXVariableValue and KXHashArray; what they
// share is here.
#ifndef KX_SCRIPT_ARRAYFORMAT_H
#define KX_SCRIPT_ARRAYFORMAT_H

#include <cstdint>

// Kind bytes of an encoded value.
enum : uint8_t {
    KXencodedundefined = 1,
    KXencodedemptytext = 2,
    KXencodedtext = 3,
    KXencodednumber = 4,
    KXencodedarray = 5,
};

// Kind bytes of an encoded element record; 0 ends the array.
enum : uint8_t {
    KXencodedelementend = 0,
    KXencodedelementundefined = 1,
    KXencodedelementtext = 2,
    KXencodedelementnumber = 3,
    KXencodedelementnumberalso = 4,  // read as a number, never written
    KXencodedelementarray = 5,
};

// Bits of the stored form's count word.
enum : uint32_t {
    KXstoredarraycountmask = 0x3FFFFFFF,
    KXstoredarraylongtext = 0x40000000,
    KXstoredarraymodeflag = 0x80000000,
};

// Arrays nested deeper than this are neither written nor read in the
// encoded form: a reader recursing over hostile bytes must not run off
// the stack of the loop fiber. A value's own array is level 1, an array
// in one of its elements level 2 and so on; a property set's array holds
// values without being one, so it is level 0. Writer and reader count
// alike, so whatever is written can be read back.
const uint32_t KXarraymaximumnesting = 64;

// Keys of the stored form are cut to this many bytes.
const uint32_t KXstoredarraymaximumkey = 254;

#endif
