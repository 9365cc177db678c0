// The registry functions: queryRegistry, setRegistry, deleteRegistry and
// listRegistry over the registry store. Entries are named as a root, a
// backslash and the key path (and, for values, a backslash and the value
// name); values travel as raw bytes with a type name. The store reports
// its failures in the result; the functions fail only when secure mode
// forbids the access, checked first, or an argument does not evaluate.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_registry.h"
#include "services/svc_result.h"

#include <new>
#include <string>

namespace {

enum : int16_t {
    kFunctionQueryRegistry = 162,
    kFunctionSetRegistry = 188,
    kFunctionDeleteRegistry = 241,
    kFunctionListRegistry = 242,
};

enum : uint16_t {
    kParseQueryRegistry = 303,
    kParseSetRegistry = 376,
    kParseRegistry = 377,
    kErrorQueryKey = 468,
    kErrorRegistryArgument = 537,
    kErrorNotVariable = 677,
};

// Whether secure mode allows this registry access; when not, error 682 is
// added at the function word.
bool RegistryAllowed(const KXExpression &node, uint32_t category)
{
    return KXSecurityCheckCategory(category, node.line, node.column);
}

// "queryRegistry(entry [, type variable])": the value's bytes; the
// variable, when given, receives the value's type name.
class KXQueryRegistry : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOneOrTwo(t, article, kParseQueryRegistry); }
    int Eval(KXWorkValue &w) override
    {
        if (!RegistryAllowed(*this, kKXSecureRegistryRead) ||
            !KXFunctionArgumentEval(*this, first, w, kErrorQueryKey))
            return 0;
        KXVariable *variable = nullptr;
        KXVariableValue *container = nullptr;
        if (second != nullptr) {
            KXWorkValue scratch(w);
            scratch.Clear();
            if (second->EvalContainer(scratch, &variable, &container) != 1 || container == nullptr)
                return KXFunctionFail(*this, kErrorNotVariable);
        }
        std::string type;
        KXRegistryQuery(w, variable != nullptr ? &type : nullptr);
        if (variable == nullptr || type.empty())
            return 1;
        KXWorkValue name(w);
        if (!name.CopyText(type.data(), uint32_t(type.size())) || !KXFunctionContainerStore(variable, container, name))
            return KXFunctionFail(*this, 1);
        return 1;
    }
};

// "setRegistry(entry, data [, type])": true when the value was written
// (empty data deletes it). The type is evaluated first, then the entry,
// then the data.
class KXSetRegistry : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        return Parsed(t, ParseTwoOrThreeArguments(t, &first, &second, &third), kParseSetRegistry);
    }
    int Eval(KXWorkValue &w) override
    {
        if (!RegistryAllowed(*this, kKXSecureRegistryWrite))
            return 0;
        std::string type;
        if (third != nullptr) {
            if (!KXFunctionArgumentEval(*this, third, w, kErrorRegistryArgument))
                return 0;
            type = KXServicesValueText(w);
        }
        if (!KXFunctionArgumentEval(*this, first, w, kErrorRegistryArgument))
            return 0;
        std::string entry = KXServicesValueText(w);
        if (!KXFunctionArgumentEval(*this, second, w, kErrorRegistryArgument))
            return 0;
        KXRegistrySet(entry.c_str(), w, third != nullptr ? type.c_str() : nullptr);
        return 1;
    }
};

// "deleteRegistry(key)" and "listRegistry(key)".
class KXKeyRegistry : public KXArgumentFunction {
public:
    explicit KXKeyRegistry(bool d) : deletes(d) {}
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, kParseRegistry); }
    int Eval(KXWorkValue &w) override
    {
        uint32_t category = deletes ? kKXSecureRegistryWrite : kKXSecureRegistryRead;
        if (!RegistryAllowed(*this, category) || !KXFunctionArgumentEval(*this, first, w, kErrorRegistryArgument))
            return 0;
        if (!deletes) {
            KXRegistryListKeys(w);
            return 1;
        }
        std::string key = KXServicesValueText(w);
        KXRegistryDeleteKey(key.c_str(), w);
        return 1;
    }

private:
    bool deletes;
};

} // namespace

KXExpression *KXRegistryFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionQueryRegistry:
        return new (std::nothrow) KXQueryRegistry;
    case kFunctionSetRegistry:
        return new (std::nothrow) KXSetRegistry;
    case kFunctionDeleteRegistry:
        return new (std::nothrow) KXKeyRegistry(true);
    case kFunctionListRegistry:
        return new (std::nothrow) KXKeyRegistry(false);
    default:
        return nullptr;
    }
}
