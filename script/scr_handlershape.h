// What a handler's compiled body may do, learnt once when it is compiled,
// for the calls that may then run it with less around it.
#ifndef KX_SCRIPT_HANDLERSHAPE_H
#define KX_SCRIPT_HANDLERSHAPE_H

class KXHandler;

// Whether a call of the handler from its own body may run it on the
// caller's working value, without a context of its own: the handler takes
// every parameter by value, declares no constant or global, and its
// statements are only "if", "return", calls of its own name, declarations
// of locals and values put into its locals, over its parameters, its
// locals, literals, operators and calls of its own name. (Each run still
// has locals of its own.) Such a body reads no local property
// it could have set (they keep the values the outermost call started
// with), no execution context, no "the result", "it" or parameter list,
// and runs no text made at run time; everything else (errors, the
// recursion limit, the result variable) goes as in any call.
bool KXHandlerSharesCallerValue(const KXHandler &handler);

#endif
