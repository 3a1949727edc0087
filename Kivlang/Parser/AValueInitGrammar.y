/* The grammar of value-initialisation files (modified-values files and the settings script).
   Bison turns it into the LALR(1) tables of the loader's parse; the actions call
   KivlangValueInitLoader (KivlangValueInitLoader.h).

   After "=" the parser looks ahead to tell a body from a value (both may begin with "{"): the
   look-ahead rules end in a reduction without a further token, whose action makes the loader read
   again from the token after the "=". */

%require "3.8"
%define api.pure full
%define api.prefix {kivvalueinit_}
%define api.value.type {AValueInitSymbol}
%define parse.error simple
%parse-param {KivlangValueInitLoader& loader}
%lex-param {KivlangValueInitLoader& loader}

%code requires {
#include "Kivlang/Parser/KivlangValueInitLoader.h"
}

%code {
namespace {

int kivvalueinit_lex(KIVVALUEINIT_STYPE* value, KivlangValueInitLoader& loader) {
    const int code = loader.NextTokenCode();
    value->token = loader.GetReadToken();
    value->node = nullptr;
    return code;
}

void kivvalueinit_error(KivlangValueInitLoader& loader, const char* message) {
    loader.OnSyntaxError();
}

} // namespace

#define yyoverflow(message, states, stateBytes, symbols, symbolBytes, capacity)                              \
    loader.GrowStacks(reinterpret_cast<void**>(states), sizeof(**(states)), symbols,                         \
                      static_cast<long>((stateBytes) / sizeof(**(states))), capacity)
}

%token TK_END 0 "end of input"
%token TK_IDENT 258 TK_INT 259 TK_NUMBER 260 TK_STRING 261

%start file

%%

file
    : %empty
    | statements
    ;
statements
    : statement
    | statements statement
    ;
statement
    : name_path assign body_ahead '{' body '}' ';'   { loader.OnBodyStatementEnd(); }
    | name_path assign value_ahead value ';'         { loader.OnValueStatement($2.token, $4.node); }
    | name_path assign ';'                           { loader.OnValueStatement($2.token, loader.MakeNoObject($3.token)); }
    ;
body
    : %empty
    | statements
    ;
assign
    : '='                                            { loader.OnAssign($1.token); $$ = $1; }
    ;
value
    : TK_INT                                         { $$.token = $1.token; $$.node = loader.MakeInteger($1.token); }
    | TK_NUMBER                                      { $$.token = $1.token; $$.node = loader.MakeNumber($1.token); }
    | TK_STRING                                      { $$.token = $1.token; $$.node = loader.MakeString($1.token); }
    | object_name                                    { $$.token = $1.token; $$.node = loader.MakeObjectName(); }
    | vector                                         { $$ = $1; }
    | '-' value                                      { $$.token = $1.token; $$.node = loader.MakeNegation($1.token, $2.node); }
    ;
vector
    : '{' value_list '}'                             { $$.token = $1.token; $$.node = $2.node; }
    ;
value_list
    : value                                          { $$.node = loader.MakeVector($0.token, $1.node); }
    | value_list ',' value                           { loader.AppendToVector($1.node, $3.node); $$ = $1; }
    ;
object_name
    : TK_IDENT                                       { loader.BeginObjectName($1.token); $$ = $1; }
    | object_name '.' TK_IDENT                       { loader.ExtendObjectName($3.token); $$ = $1; }
    ;
name_path
    : TK_IDENT on_next '.' name_path                 { $$ = $4; }
    | TK_IDENT                                       { loader.OnPathComponent($1.token, false); $$ = $1; }
    ;
on_next
    : %empty                                         { loader.OnPathComponent($0.token, true); }
    ;
body_ahead
    : '{' peek_name '='                              { loader.RewindToSavedToken(); }
    | '{' '}'                                        { loader.RewindToSavedToken(); }
    ;
value_ahead
    : TK_IDENT                                       { loader.RewindToSavedToken(); }
    | TK_INT                                         { loader.RewindToSavedToken(); }
    | TK_NUMBER                                      { loader.RewindToSavedToken(); }
    | TK_STRING                                      { loader.RewindToSavedToken(); }
    | '-'                                            { loader.RewindToSavedToken(); }
    | '{' TK_INT                                     { loader.RewindToSavedToken(); }
    | '{' TK_NUMBER                                  { loader.RewindToSavedToken(); }
    | '{' TK_STRING                                  { loader.RewindToSavedToken(); }
    | '{' '-'                                        { loader.RewindToSavedToken(); }
    | '{' '{'                                        { loader.RewindToSavedToken(); }
    | '{' peek_name ','                              { loader.RewindToSavedToken(); }
    | '{' peek_name '}'                              { loader.RewindToSavedToken(); }
    ;
peek_name
    : TK_IDENT '.' peek_name
    | TK_IDENT
    ;

%%

int KivlangValueInitLoader::Parse() {
    const int result = kivvalueinit_parse(*this);
    return m_exhausted ? 2 : result;
}
