/* The grammar of window-state scripts: one root folder of members, each a name and a value (a
   number, a string, a name, a braced list of values, or nothing at all) or a nested folder of
   members. Bison turns it into the LALR(1) tables of AKivWorkspaceParser; the actions call the
   parser (AKivWorkspaceParser.h).

   After "=" the parser reads ahead to tell a folder from a value, since both may begin with "{":
   folder-start and value-start match the first one to three tokens, then the reduction of
   folder-peek or value-peek sets the token position back to the "=". Every state that reduces
   assign, a peek or a start rule reduces by default, without a look-ahead token, so no token is
   held when the position moves back. */

%require "3.8"
%define api.pure full
%define api.prefix {kivworkspace_}
%define api.value.type {AKivWorkspaceSymbol}
%define parse.error simple
%parse-param {AKivWorkspaceParser& parser}
%lex-param {AKivWorkspaceParser& parser}

%code requires {
#include "gui/WorkspaceParser/AKivWorkspaceParser.h"
}

%code {
namespace {

int kivworkspace_lex(KIVWORKSPACE_STYPE* value, AKivWorkspaceParser& parser) {
    const int code = parser.NextTokenCode();
    value->token = parser.GetCurrentToken();
    value->node = nullptr;
    return code;
}

void kivworkspace_error(AKivWorkspaceParser& parser, const char* message) {
    parser.OnSyntaxError();
}

} // namespace

#define yyoverflow(message, states, stateBytes, symbols, symbolBytes, capacity)                              \
    parser.GrowStacks(reinterpret_cast<void**>(states), sizeof(**(states)), symbols,                         \
                      static_cast<long>((stateBytes) / sizeof(**(states))), capacity)
}

%token TK_END 0 "end of input"
%token TK_IDENT 258 TK_INT 259 TK_REAL 260 TK_STRING 261

%start window_state

%%

root_begin
    : %empty                                        { parser.OnRootBegin($-2.token); }
    ;
window_state
    : TK_IDENT '=' '{' root_begin members_opt '}' ';'
    ;
members_opt
    : %empty
    | members
    ;
members
    : member
    | members member
    ;
folder_begin
    : %empty                                        { parser.OnFolderBegin(); }
    ;
member
    : member_name assign folder_peek folder_begin '{' members_opt '}' ';'
                                                    { parser.OnFolderEnd(); }
    | member_name assign value_peek value_begin value
                                                    { parser.OnValueMemberEnd($2.token, $5.node); }
    ;
value_begin
    : %empty                                        { parser.OnValueBegin(); }
    ;
member_name
    : name
    | TK_IDENT TK_IDENT                             { parser.OnClassAndName($1.token, $2.token); $$ = $2; }
    ;
assign
    : '='                                           { parser.OnAssign($1.token); $$ = $1; }
    ;
value
    : empty_value
    | value ';'
    | integer_value
    | real_value
    | string_value
    | list_value
    | reference_value
    ;
empty_value
    : ';'                                           { $$.token = $1.token; $$.node = parser.MakeUninitialized($1.token); }
    ;
integer_value
    : TK_INT                                        { $$.token = $1.token; $$.node = parser.MakeInteger($1.token, false); }
    | '-' TK_INT                                    { $$.token = $2.token; $$.node = parser.MakeInteger($2.token, true); }
    ;
real_value
    : TK_REAL                                       { $$.token = $1.token; $$.node = parser.MakeReal($1.token, false); }
    | '-' TK_REAL                                   { $$.token = $2.token; $$.node = parser.MakeReal($2.token, true); }
    ;
string_value
    : TK_STRING                                     { $$.token = $1.token; $$.node = parser.MakeString($1.token); }
    ;
list_value
    : list_items '}'                                { $$ = $1; }
    ;
list_items
    : '{' value                                     { $$.token = $1.token; $$.node = parser.MakeList($1.token, $2.node); }
    | list_items ',' value                          { parser.AppendToList($1.node, $3.node); $$ = $1; }
    ;
reference_value
    : name                                          { $$.token = $1.token; $$.node = parser.MakeReference($1.token); }
    ;
name
    : TK_IDENT                                      { parser.OnName($1.token); $$ = $1; }
    ;
folder_peek
    : folder_start                                  { parser.RewindToAssign(); }
    ;
value_peek
    : value_start                                   { parser.RewindToAssign(); }
    ;
value_start
    : ';'
    | TK_IDENT
    | TK_INT
    | TK_REAL
    | TK_STRING
    | '-'
    | '('
    | '{' '{'
    | '{' TK_INT
    | '{' TK_IDENT '}'
    | '{' TK_IDENT ','
    | '{' TK_REAL
    | '{' TK_STRING
    | '{' '-'
    | '{' '('
    ;
folder_start
    : '{' TK_IDENT '='
    | '{' TK_IDENT TK_IDENT '='
    | '{' '}'
    ;

%%

int AKivWorkspaceParser::RunGrammar() {
    return kivworkspace_parse(*this);
}
