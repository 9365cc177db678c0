/*
 * Walks a handler's compiled tree to decide whether its body keeps to a short list of permitted
 * statements and expressions. KXHandlerSharesCallerValue tests the handler's own properties, then
 * hands its statements to KXShapeStatementsFit, which sends their expressions to
 * KXShapeExpressionFits; calls met in either go through KXShapeArgumentsFit. A node of a kind not
 * listed makes the answer false, and the first misfit ends the walk.
 */
#include "script/scr_handlershape.h"

#include "script/scr_call.h"
#include "script/scr_control.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_operators.h"
#include "script/scr_put.h"
#include "script/scr_variable.h"

namespace {

// Declared ahead because arguments are expressions and an expression may be a call with arguments:
// the two checks recurse into each other.
bool KXShapeExpressionFits(const KXHandler &handler, const KXExpression *e);

// The actual parameters of a call of the handler's own name, each fitting.
bool KXShapeArgumentsFit(const KXHandler &handler, const KXName *called, const KXParameter *parameters)
{
    // Another handler's body would be statements this walk has not seen. A call of the own name
    // needs no following, since that body is the one being checked, so recursion in the script
    // cannot make the walk endless.
    if (called == nullptr || !KXNameIsEqualTo(called, handler.GetName(), true))
        return false;
    for (const KXParameter *p = parameters; p != nullptr; p = p->next) {
        if (!KXShapeExpressionFits(handler, p->expression))
            return false;
    }
    return true;
}

// A reference to one of the handler's own locals, without indexes.
bool KXShapeLocalFits(const KXHandler &handler, const KXExpression *e)
{
    // The kind is tested before the cast, which is unchecked. Null is a misfit here, unlike in
    // KXShapeExpressionFits.
    return e != nullptr && e->GetNodeKind() == KXExpression::kNodeVariable &&
           static_cast<const KXVariableRef *>(e)->IsQuickLocalOf(&handler);
}

// An expression without side effects beyond calls of the handler itself,
// reading nothing of the running call but its parameters and locals.
bool KXShapeExpressionFits(const KXHandler &handler, const KXExpression *e)
{
    // An absent expression fits, so an operator lacking an operand or a "return" without a value
    // can pass.
    if (e == nullptr)
        return true;
    switch (e->GetNodeKind()) {
    case KXExpression::kNodeLiteral:
        return true;
    case KXExpression::kNodeVariable: {
        const KXVariableRef *ref = static_cast<const KXVariableRef *>(e);
        return (ref->IsQuickParameter() && ref->GetIndexCount() == 0) || KXShapeLocalFits(handler, e);
    }
    default:
        break;
    }
    if (const KXFunctionCall *call = dynamic_cast<const KXFunctionCall *>(e))
        return KXShapeArgumentsFit(handler, call->GetName(), call->GetParameters());
    // For a parameter multiplied by a call of the handler itself, the operator passes here, then
    // the left side as a parameter and the right through KXShapeArgumentsFit.
    const bool operatorFits = dynamic_cast<const KXArithmeticOperator *>(e) != nullptr ||
                              dynamic_cast<const KXComparison *>(e) != nullptr ||
                              dynamic_cast<const KXGrouping *>(e) != nullptr || dynamic_cast<const KXNot *>(e) != nullptr ||
                              dynamic_cast<const KXAnd *>(e) != nullptr || dynamic_cast<const KXOr *>(e) != nullptr;
    return operatorFits && KXShapeExpressionFits(handler, e->left) && KXShapeExpressionFits(handler, e->right);
}

// A statement list of "if", "return", commands of the handler's own name,
// declarations of locals and values put into its locals only, each
// fitting.
bool KXShapeStatementsFit(const KXHandler &handler, const KXStatement *s)
{
    for (; s != nullptr; s = s->next) {
        if (const KXPut *put = dynamic_cast<const KXPut *>(s)) {
            // A put with any flag, another target mode or a chunk is refused, even when it names a
            // local.
            if (put->flags != 0 || put->target != KXputinto || put->chunk != nullptr ||
                !KXShapeLocalFits(handler, put->destination) || !KXShapeExpressionFits(handler, put->value))
                return false;
        } else if (const KXLocal *declaration = dynamic_cast<const KXLocal *>(s)) {
            if (declaration->constant != 0)
                return false;
        } else if (const KXReturn *r = dynamic_cast<const KXReturn *>(s)) {
            if (r->hasWith != 0 || !KXShapeExpressionFits(handler, r->value))
                return false;
        } else if (const KXCommandCall *call = dynamic_cast<const KXCommandCall *>(s)) {
            if (!KXShapeArgumentsFit(handler, call->GetName(), call->GetParameters()))
                return false;
        } else if (const KXIf *branch = dynamic_cast<const KXIf *>(s)) {
            if (!KXShapeExpressionFits(handler, branch->condition) ||
                !KXShapeStatementsFit(handler, branch->thenList) || !KXShapeStatementsFit(handler, branch->elseList))
                return false;
        } else {
            return false;
        }
    }
    // An empty list fits, which lets an "if" without an else part pass.
    return true;
}

}  // namespace

bool KXHandlerSharesCallerValue(const KXHandler &handler)
{
    return handler.TakesReadyRows() && handler.constantCount == 0 &&
           handler.globalCount == 0 && KXShapeStatementsFit(handler, handler.GetStatements());
}
