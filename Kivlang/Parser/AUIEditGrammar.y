/* The grammar of a value typed by a user: a scalar, or nested braces. Bison turns it into the
   LALR(1) tables of the value-edit parser; the actions call AKivlangUIEditParser_Implementation
   (AKivlangUIEditParser.h), which writes the elements into the data as it reads them. */

%require "3.8"
%define api.pure full
%define api.prefix {kivuiedit_}
%define api.value.type {AUIEditSymbol}
%define parse.error simple
%parse-param {AKivlangUIEditParser_Implementation& parser}
%lex-param {AKivlangUIEditParser_Implementation& parser}

%code requires {
#include "Kivlang/Parser/AKivlangUIEditParser.h"
}

%code {
#include "Kivlang/Parser/AData.h"

namespace {

int kivuiedit_lex(KIVUIEDIT_STYPE* value, AKivlangUIEditParser_Implementation& parser) {
    const int code = parser.NextTokenCode();
    value->token = parser.GetCurrentToken();
    return code;
}

void kivuiedit_error(AKivlangUIEditParser_Implementation& parser, const char* message) {
    parser.OnSyntaxError();
}

} // namespace

#define yyoverflow(message, states, stateBytes, symbols, symbolBytes, capacity)                              \
    parser.GrowStacks(reinterpret_cast<void**>(states), sizeof(**(states)), symbols,                         \
                      static_cast<long>((stateBytes) / sizeof(**(states))), capacity)
}

%token TK_END 0 "end of input"
%token TK_LINE_END 10
%token TK_IDENT 258 TK_INT 259 TK_NUMBER 260 TK_STRING 261

%start input

%%

input
    : element                                        { parser.OnInput(); }
    ;
element
    : vector
    | scalar                                         { parser.OnElement(); }
    ;
vector
    : '{' on_open list '}'                           { parser.OnVectorEnd(); }
    ;
on_open
    : %empty                                         { parser.OnOpen(); }
    ;
list
    : item
    | list ',' item
    ;
item
    : element                                        { parser.OnItem(); }
    ;
scalar
    : TK_INT                                         { parser.OnInteger($1.token, false); }
    | TK_NUMBER                                      { parser.OnNumber($1.token, false); }
    | TK_IDENT                                       { parser.OnIdentifier($1.token, false); }
    | TK_STRING                                      { parser.OnString($1.token); }
    | '-' TK_INT                                     { parser.OnInteger($2.token, true); }
    | '-' TK_NUMBER                                  { parser.OnNumber($2.token, true); }
    | '-' TK_IDENT                                   { parser.OnIdentifier($2.token, true); }
    ;

%%

int AKivlangUIEditParser_Implementation::Parse(KivValue* object, AData* data, std::string_view text) {
    m_tokens.clear();
    m_current = nullptr;
    m_depth = -1;
    m_elementIndex = 0;
    m_exhausted = false;
    m_object = object;
    m_data = data;
    m_itemCounts.assign(static_cast<std::size_t>(data != nullptr ? data->GetRank() : 0), 0);
    scanner_.Set(std::make_shared<const std::string>(text), 0, 0, ACollectedStr::Collect(FileName));
    const int result = kivuiedit_parse(*this);
    return m_exhausted ? 2 : result;
}
