/* The interface between the engine and external plug-in libraries: what a
 * plug-in exports and what the engine hands it. Plain C, so that plug-ins
 * written in C or C++ include it alike. Two interfaces exist:
 *
 * The older one. The library exports "getXtable" (and optionally
 * "setExternalInterfaceVersion", "configureSecurity", "shutdownXtable").
 * The engine gives it a table of callbacks indexed by slot; it gives back
 * its name, its handler records (ended by a record whose name is "") and
 * the function that frees the strings it returns. Values cross as
 * NUL-terminated strings in the engine's native encoding.
 *
 * The newer one. The library exports "KXExternalDescribe" (and optionally
 * "KXExternalInitialize" and "KXExternalFinalize"). It describes itself
 * with a static record and receives the interface record with its
 * callbacks; values cross as variable handles and typed values selected by
 * an options word, every callback answering a result code.
 */
#ifndef KX_SERVICES_EXTERNALINTERFACE_H
#define KX_SERVICES_EXTERNALINTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the older interface -------------------------------------------------------- */

/* Every callback takes three values and a status it sets: 0 success,
 * 1 failure, 2 the script ran but ended otherwise. */
typedef void *(*KXXtableCallback)(void *first, void *second, void *third, int *status);

enum {
    KX_XTABLE_SET_IDLE_FUNCTION = 0,
    KX_XTABLE_SET_IDLE_RATE = 2,
    KX_XTABLE_SEND_CARD_MESSAGE = 3,
    KX_XTABLE_SEND_MESSAGE = 4,
    KX_XTABLE_EVALUATE = 5,
    KX_XTABLE_GET_GLOBAL = 6,
    KX_XTABLE_SET_GLOBAL = 7,
    KX_XTABLE_GET_FIELD_BY_NAME = 8,
    KX_XTABLE_GET_FIELD_BY_NUMBER = 9,
    KX_XTABLE_GET_FIELD_BY_ID = 10,
    KX_XTABLE_SET_FIELD_BY_NAME = 11,
    KX_XTABLE_SET_FIELD_BY_NUMBER = 12,
    KX_XTABLE_SET_FIELD_BY_ID = 13,
    KX_XTABLE_SHOW_IMAGE_BY_NAME = 14,
    KX_XTABLE_SHOW_IMAGE_BY_NUMBER = 15,
    KX_XTABLE_SHOW_IMAGE_BY_ID = 16,
    KX_XTABLE_GET_VARIABLE = 17,
    KX_XTABLE_SET_VARIABLE = 18,
    KX_XTABLE_GET_VARIABLE_ELEMENT = 19,
    KX_XTABLE_SET_VARIABLE_ELEMENT = 20,
    KX_XTABLE_GET_ARRAY = 21,
    KX_XTABLE_SET_ARRAY = 22,
    KX_XTABLE_ADD_WAIT_CALLBACK = 23,
    KX_XTABLE_REMOVE_WAIT_CALLBACK = 24,
    KX_XTABLE_RUN_EVENT_LOOP = 25,
    KX_XTABLE_STACK_TO_SCREEN = 26,
    KX_XTABLE_SCREEN_TO_STACK = 27,
    KX_XTABLE_LOAD_LIBRARY = 51,
    KX_XTABLE_UNLOAD_LIBRARY = 52,
    KX_XTABLE_LOOKUP_SYMBOL = 53,
    KX_XTABLE_SLOTS = 54
};

/* Bytes with their length (slots 19, 20, 21, 22). */
typedef struct KXXtableBytes {
    const char *pointer;
    uint32_t length;
} KXXtableBytes;

/* The array record of slots 21 and 22. */
typedef struct KXXtableArray {
    uint32_t count;
    KXXtableBytes *values;
    char **keys;
} KXXtableArray;

/* A handler: its arguments, and three outputs it must set. */
typedef void (*KXXtableHandler)(char **arguments, int count, char **result, int *pass, int *error);

/* One handler record; the type's first character "C" makes a command,
 * anything else a function. */
typedef struct KXXtableRecord {
    const char *name;
    const char *type;
    void *reserved1;
    KXXtableHandler handler;
    void *reserved2;
} KXXtableRecord;

typedef void (*KXXtableFree)(void *block);
/* A security query; the host argument is only read by the second one. */
typedef int (*KXXtableSecurityCallback)(const char *host);

typedef void (*KXXtableSetVersion)(int version);
typedef void (*KXXtableGet)(KXXtableCallback *callbacks, KXXtableFree enginefree, const char **name,
                            KXXtableRecord **handlers, KXXtableFree *libraryfree);
typedef void (*KXXtableConfigureSecurity)(KXXtableSecurityCallback *callbacks);
typedef void (*KXXtableShutdown)(void);

/* ---- the newer interface --------------------------------------------------------- */

typedef struct KXExternalVariableRecord *KXExternalVariableRef;
typedef struct KXExternalObjectRecord *KXExternalObjectRef;

enum {
    KX_EXTERNAL_COMMAND = 1,
    KX_EXTERNAL_FUNCTION = 2
};

/* Value types of the options word (bits 0-3). */
enum {
    KX_VALUE_VARIABLE = 0,
    KX_VALUE_BOOLEAN = 1,
    KX_VALUE_INTEGER = 2,
    KX_VALUE_CARDINAL = 3,
    KX_VALUE_REAL = 4,
    KX_VALUE_STRING = 5,
    KX_VALUE_CSTRING = 6
};

/* Options bits beyond the type. */
#define KX_OPTION_NUMBER_FORMAT_DEFAULT 0u
#define KX_OPTION_NUMBER_FORMAT_DECIMAL (1u << 26)
#define KX_OPTION_NUMBER_FORMAT_SCIENTIFIC (2u << 26)
#define KX_OPTION_NUMBER_FORMAT_GENERAL (3u << 26)
#define KX_OPTION_CONVERT_OCTALS_DEFAULT 0u
#define KX_OPTION_CONVERT_OCTALS_TRUE (1u << 28)
#define KX_OPTION_CONVERT_OCTALS_FALSE (2u << 28)
#define KX_OPTION_CASE_SENSITIVE_DEFAULT 0u
#define KX_OPTION_CASE_SENSITIVE_TRUE (1u << 30)
#define KX_OPTION_CASE_SENSITIVE_FALSE (2u << 30)

/* Result codes. */
enum {
    KX_ERROR_NONE = 0,
    KX_ERROR_OUT_OF_MEMORY = 1,
    KX_ERROR_NOT_IMPLEMENTED = 2,
    KX_ERROR_NO_VARIABLE = 3,
    KX_ERROR_NO_VALUE = 4,
    KX_ERROR_NO_ITERATOR = 5,
    KX_ERROR_NO_BUFFER = 6,
    KX_ERROR_NOT_AN_EXTERNAL_TAG = 7,
    KX_ERROR_NO_SUCH_TYPE = 8,
    KX_ERROR_NOT_A_BOOLEAN = 9,
    KX_ERROR_NOT_A_NUMBER = 10,
    KX_ERROR_NOT_AN_INTEGER = 11,
    KX_ERROR_NOT_A_STRING = 12,
    KX_ERROR_NOT_A_C_STRING = 13,
    KX_ERROR_NOT_AN_ARRAY = 14,
    KX_ERROR_DST_NOT_A_STRING = 15,
    KX_ERROR_NUMERIC_OVERFLOW = 16,
    KX_ERROR_INVALID_CONVERT_OCTALS_OPTION = 17,
    KX_ERROR_INVALID_CASE_SENSITIVE_OPTION = 18,
    /* The same code from the object lookup: the reference names no object. */
    KX_ERROR_NO_SUCH_OBJECT = 18,
    KX_ERROR_INVALID_VARIABLE_QUERY = 19,
    KX_ERROR_INVALID_CONTEXT_QUERY = 20,
    KX_ERROR_VARIABLE_DOES_NOT_EXIST = 21,
    KX_ERROR_INVALID_EDIT = 22,
    KX_ERROR_NO_OBJECT = 23,
    KX_ERROR_NO_OBJECT_REFERENCE = 24,
    KX_ERROR_NO_MESSAGE = 25,
    KX_ERROR_NO_PARAMETERS = 26,
    KX_ERROR_MALFORMED_OBJECT_REFERENCE = 27,
    KX_ERROR_OBJECT_DOES_NOT_EXIST = 29,
    KX_ERROR_NO_DEFAULT_STACK = 30,
    KX_ERROR_FAILED = 32,
    KX_ERROR_EXITED = 33,
    KX_ERROR_NO_OBJECT_PROPERTY = 34,
    KX_ERROR_NO_OBJECT_PROPERTY_VALUE = 35,
    KX_ERROR_INVALID_INTERFACE_QUERY = 36
};

typedef uint8_t (*KXExternalHandlerFunction)(KXExternalVariableRef *parameters, uint32_t count,
                                             KXExternalVariableRef result);

typedef struct KXExternalHandlerEntry {
    uint32_t kind; /* 1 command, 2 function, 0 ends the array */
    const char *name;
    KXExternalHandlerFunction handler;
} KXExternalHandlerEntry;

typedef struct KXExternalDescription {
    uint32_t reserved0;
    uint32_t reserved1;
    const char *name;
    const KXExternalHandlerEntry *handlers;
} KXExternalDescription;

typedef struct KXExternalCounted {
    const char *buffer;
    uint32_t length;
} KXExternalCounted;

typedef void (*KXExternalThreadCallback)(void *context);
typedef void (*KXExternalThreadCallback2)(void *context, int cancelled);

/* The interface record; version 5. */
typedef struct KXExternalInterface {
    uint32_t version;
    int (*RunOnMainThread)(void *callback, void *context, uint32_t flags);
    int (*ContextQuery)(uint32_t selector, void *out);
    int (*VariableCreate)(KXExternalVariableRef *out);
    int (*VariableRetain)(KXExternalVariableRef variable);
    int (*VariableRelease)(KXExternalVariableRef variable);
    int (*VariableQuery)(KXExternalVariableRef variable, uint32_t selector, void *out);
    int (*VariableClear)(KXExternalVariableRef variable);
    int (*VariableExchange)(KXExternalVariableRef variable, KXExternalVariableRef other);
    int (*VariableStore)(KXExternalVariableRef variable, uint32_t options, void *value);
    int (*VariableFetch)(KXExternalVariableRef variable, uint32_t options, void *value);
    int (*VariableAppend)(KXExternalVariableRef variable, uint32_t options, void *value);
    int (*VariablePrepend)(KXExternalVariableRef variable, uint32_t options, void *value);
    int (*VariableEdit)(KXExternalVariableRef variable, uint32_t options, uint32_t length, void **buffer,
                        uint32_t *textlength);
    int (*VariableCountKeys)(KXExternalVariableRef variable, uint32_t *count);
    int (*VariableIterateKeys)(KXExternalVariableRef variable, void **iterator, uint32_t options, void *key,
                               KXExternalVariableRef *element);
    int (*VariableRemoveKey)(KXExternalVariableRef variable, uint32_t options, void *key);
    int (*VariableLookupKey)(KXExternalVariableRef variable, uint32_t options, void *key, uint8_t create,
                             KXExternalVariableRef *element);
    int (*ObjectResolve)(const char *reference, KXExternalObjectRef *out);
    int (*ObjectExists)(KXExternalObjectRef object, uint8_t *out);
    int (*ObjectRetain)(KXExternalObjectRef object);
    int (*ObjectRelease)(KXExternalObjectRef object);
    int (*ObjectDispatch)(KXExternalObjectRef object, uint32_t kind, const char *message,
                          KXExternalVariableRef *parameters, uint32_t count, uint32_t *status);
    int (*WaitRun)(void *ignored, uint32_t options);
    int (*WaitBreak)(void);
    int (*ObjectGet)(KXExternalObjectRef object, uint32_t ignored, const char *property, const char *key,
                     KXExternalVariableRef out);
    int (*ObjectSet)(KXExternalObjectRef object, uint32_t ignored, const char *property, const char *key,
                     KXExternalVariableRef value);
    int (*InterfaceQuery)(uint32_t selector, void *out);
    int (*ObjectUpdate)(KXExternalObjectRef object, uint32_t options, const int32_t *rectangle);
    int (*ContextEvaluate)(const char *expression, uint32_t ignored1, void *ignored2, uint32_t ignored3,
                           KXExternalVariableRef result);
    int (*ContextExecute)(const char *statements, uint32_t ignored1, void *ignored2, uint32_t ignored3);
    void *end; /* null */
} KXExternalInterface;

typedef const KXExternalDescription *(*KXExternalDescribeFunction)(void);
typedef uint8_t (*KXExternalInitializeFunction)(const KXExternalInterface *interface);
typedef void (*KXExternalFinalizeFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
