/* The model grammar of Kivlang. Bison turns it into the LALR(1) tables of ParseModelGrammar; the
   actions call AModelGrammar (AModelGrammar.h), which records name scopes and expression nodes.

   Every symbol carries the token it yields and, for expressions, the node built on it. Marker
   actions in the middle of a rule run where they stand; except after a name that may be followed
   by "." and after "(" of a call, they are reduced without reading a further token, which the
   look-ahead after "=" (body-ahead, value-ahead) relies on: it rewinds to the "=" and reads the
   body or value again. */

%require "3.8"
%define api.pure full
%define api.prefix {kivmodel_}
%define api.value.type {AModelGrammarSymbol}
%define parse.error simple
%parse-param {AModelGrammar& grammar}
%lex-param {AModelGrammar& grammar}

%code requires {
#include "Kivlang/Parser/AModelGrammar.h"
}

%code {
#include "Kivlang/Parser/AExpressionOperators.h"
#include "Kivlang/Parser/AToken.h"

namespace {

int kivmodel_lex(KIVMODEL_STYPE* value, AModelGrammar& grammar) {
    const int code = grammar.NextTokenCode();
    value->token = grammar.GetCurrentToken();
    value->node = nullptr;
    return code;
}

void kivmodel_error(AModelGrammar& grammar, const char* message) {
    grammar.OnUnexpectedCurrentToken();
}

} // namespace

// The parse stacks grow in storage that the grammar object owns, so that a message thrown from
// an action leaves nothing behind.
#define yyoverflow(message, states, stateBytes, symbols, symbolBytes, capacity)                              \
    grammar.GrowStacks(reinterpret_cast<void**>(states), sizeof(**(states)), symbols,                        \
                       static_cast<long>((stateBytes) / sizeof(**(states))), capacity)
}

%token TK_END 0 "end of input"
%token TK_INT 258 TK_FLOAT 259 TK_STRING 260 TK_IDENT 261
%token TK_INCLUDE_BEGIN 264 TK_INCLUDE_END 265 TK_EOF 269
%token TK_VAR 271 TK_DEFAULT 272 TK_FOLDER_CLASS 273 TK_CLASS_TEMPLATE 274
%token UMINUS 275

%left '+' '-'
%left '*' '/'
%precedence UMINUS
%left '^'
%precedence '\'' '['

%start model

%%

model
    : on_start top_list TK_EOF                      { grammar.OnModelEnd($3.token); }
    ;
on_start
    : %empty                                        { grammar.OnStart(); }
    ;
top_list
    : %empty
    | top_items
    ;
top_items
    : top_item
    | top_items top_item
    ;
top_item
    : main_block
    | TK_CLASS_TEMPLATE
    | TK_INCLUDE_BEGIN top_list TK_INCLUDE_END
    ;
main_block
    : TK_IDENT { grammar.OnMainName($1.token); }
      '=' '{' { grammar.OnMainOpen($1.token, $3.token); }
      member_list '}' ';'                           { grammar.OnMainBlockEnd($1.token, $8.token); }
    ;
member_list
    : %empty
    | members
    ;
members
    : member_item
    | members member_item
    ;
member_item
    : statement
    | TK_INCLUDE_BEGIN member_list TK_INCLUDE_END
    ;

statement
    : TK_FOLDER_CLASS TK_IDENT assign { grammar.OnTemplateOpen($1.token, $2.token, $3.token); }
      '{' member_list '}' ';'                       { grammar.OnTemplateEnd($2.token, $8.token); $$ = $2; }
    | name_path assign body_ahead { grammar.OnPathBodyOpen($1.token, $2.token); }
      '{' member_list '}' ';'                       { grammar.OnPathBodyEnd($1.token, $8.token); }
    | TK_IDENT TK_IDENT assign body_ahead { grammar.OnFolderOpen(nullptr, $1.token, $2.token, $3.token); }
      '{' member_list '}' ';'                       { grammar.OnFolderEnd($2.token, $9.token); $$ = $2; }
    | TK_VAR TK_IDENT TK_IDENT assign body_ahead { grammar.OnFolderOpen($1.token, $2.token, $3.token, $4.token); }
      '{' member_list '}' ';'                       { grammar.OnFolderEnd($3.token, $10.token); $$ = $3; }
    | name_path assign value_ahead { grammar.OnPathValueOpen($1.token, $2.token); }
      expression ';'                                { grammar.OnValueClose($1.token, $2.token, $5.node, $6.token); }
    | name_path assign TK_DEFAULT ';'               { grammar.OnPathDefault($1.token, $2.token, $3.token, $4.token); }
    | TK_IDENT TK_IDENT assign value_ahead { grammar.OnValueOpen(nullptr, $1.token, $2.token, $3.token); }
      expression ';'                                { grammar.OnValueClose($2.token, $3.token, $6.node, $7.token); $$ = $2; }
    | TK_IDENT TK_IDENT assign TK_DEFAULT ';'       { grammar.OnDeclarationDefault($4.token); }
    | TK_VAR TK_IDENT TK_IDENT ';'                  { grammar.OnVarDeclarationWithoutValue($1.token, $2.token, $3.token, $4.token); }
    | TK_VAR TK_IDENT TK_IDENT assign value_ahead { grammar.OnValueOpen($1.token, $2.token, $3.token, $4.token); }
      expression ';'                                { grammar.OnValueClose($3.token, $4.token, $7.node, $8.token); $$ = $3; }
    | TK_VAR TK_IDENT TK_IDENT assign TK_DEFAULT ';' { grammar.OnDeclarationDefault($5.token); }
    | TK_VAR TK_IDENT ';'                           { grammar.OnVarNameWithoutValue($1.token, $2.token, $3.token); }
    | TK_VAR TK_IDENT assign value_ahead { grammar.OnVarNameValueOpen($1.token, $2.token, $3.token); }
      expression ';'                                { grammar.OnValueClose($2.token, $3.token, $6.node, $7.token); $$ = $2; }
    | TK_VAR TK_IDENT assign TK_DEFAULT ';'         { grammar.OnVarNameDefault($1.token, $2.token, $3.token, $4.token, $5.token); }
    | TK_IDENT '&' TK_IDENT '=' { grammar.OnReferenceOpen($1.token, $3.token, $4.token); }
      object_path ';'                               { grammar.OnReferenceEnd($3.token, $7.token); }
    | TK_IDENT '<'                                  { grammar.OnUnexpectedCurrentToken(); }
    | TK_CLASS_TEMPLATE                             { grammar.OnClassTemplateInsideMain(); }
    ;
assign
    : '='                                           { grammar.OnAssign($1.token); $$ = $1; }
    ;

expression
    : name_reference
    | indexing
    | integer_literal
    | number_literal
    | string_literal
    | vector
    | call
    | operation
    | object_pointer
    ;
integer_literal
    : TK_INT                                        { $$ = {$1.token, grammar.MakeIntLiteral($1.token)}; }
    ;
number_literal
    : TK_FLOAT                                      { $$ = {$1.token, grammar.MakeNumberLiteral($1.token)}; }
    ;
string_literal
    : TK_STRING                                     { $$ = {$1.token, grammar.MakeStringLiteral($1.token)}; }
    ;
object_pointer
    : '&' object_path                               { $$ = {$1.token, grammar.MakeObjectPointer($1.token)}; }
    ;
vector
    : vector_head '}'                               { $$ = $1; }
    ;
vector_head
    : '{' expression                                { $$ = {$1.token, grammar.MakeVector($1.token, $2.node)}; }
    | vector_head ',' expression                    { grammar.AppendToVector($1.node, $3.node); $$ = $1; }
    ;
call
    : call_head ')'                                 { $$ = $1; }
    | object_path '(' ')'                           { $$ = {$1.token, grammar.MakeCall($1.token)}; }
    ;
call_head
    : object_path '(' { $$ = {$1.token, grammar.MakeCall($1.token)}; }
      expression                                    { grammar.AppendArgument($3.node, $4.node); $$ = $3; }
    | call_head ',' expression                      { grammar.AppendArgument($1.node, $3.node); $$ = $1; }
    ;
operation
    : '(' expression ')'                            { $$ = $2; }
    | '-' expression %prec UMINUS                   { $$ = {$1.token, grammar.MakeUnary($1.token, OperatorNegate, $2.node)}; }
    | expression '\''                               { $$ = {$1.token, grammar.MakeUnary($2.token, OperatorTranspose, $1.node)}; }
    | expression '+' expression                     { $$ = {$2.token, grammar.MakeBinary($2.token, OperatorAdd, $1.node, $3.node)}; }
    | expression '-' expression                     { $$ = {$2.token, grammar.MakeBinary($2.token, OperatorSubtract, $1.node, $3.node)}; }
    | expression '*' expression                     { $$ = {$2.token, grammar.MakeBinary($2.token, OperatorMultiply, $1.node, $3.node)}; }
    | expression '/' expression                     { $$ = {$2.token, grammar.MakeBinary($2.token, OperatorDivide, $1.node, $3.node)}; }
    | expression '^' expression                     { $$ = {$2.token, grammar.MakeBinary($2.token, OperatorPower, $1.node, $3.node)}; }
    ;
indexing
    : expression '[' index_expression ']'           { $$ = {$1.token, grammar.MakeBinary($2.token, OperatorIndex, $1.node, $3.node)}; }
    ;
index_expression
    : integer_literal
    | name_reference
    | indexing
    | call
    | operation
    ;
name_reference
    : object_path                                   { $$ = {$1.token, grammar.MakeNameReference($1.token)}; }
    ;
object_path
    : name_path
    | '.' { grammar.OnDot($1.token); }
      dot_path_rest                                 { grammar.OnDottedPath(); $$ = $3; }
    ;
dot_path_rest
    : name_rest
    | '.' { grammar.OnDotMore($1.token); }
      dot_path_rest                                 { $$ = $3; }
    ;
name_path
    : TK_IDENT { grammar.OnNameFirst($1.token); }
      '.' name_rest                                 { $$ = $4; }
    | TK_IDENT                                      { grammar.OnNameLast($1.token); $$ = $1; }
    ;
name_rest
    : TK_IDENT { grammar.OnNameNext($1.token); }
      '.' name_rest                                 { $$ = $4; }
    | TK_IDENT                                      { grammar.OnNameRestLast($1.token); $$ = $1; }
    ;

body_ahead
    : body_start                                    { grammar.RewindToSavedToken(); yyclearin; }
    ;
value_ahead
    : value_start                                   { grammar.RewindToSavedToken(); yyclearin; }
    ;
body_start
    : '{' TK_IDENT TK_IDENT '='
    | '{' TK_FOLDER_CLASS
    | '{' TK_VAR
    | '{' TK_IDENT '&' TK_IDENT '='
    | '{' peek_name '='
    | '{' '}'
    | '{' TK_INCLUDE_BEGIN
    ;
value_start
    : TK_IDENT
    | TK_INT
    | TK_FLOAT
    | TK_STRING
    | '-'
    | '('
    | '.'
    | '&'
    | '{' TK_INT
    | '{' TK_FLOAT
    | '{' TK_STRING
    | '{' '&'
    | '{' '-'
    | '{' '('
    | '{' '{'
    | '{' peek_path ','
    | '{' peek_path '['
    | '{' peek_path '}'
    | '{' peek_path '('
    | '{' peek_path '+'
    | '{' peek_path '-'
    | '{' peek_path '*'
    | '{' peek_path '/'
    | '{' peek_path '^'
    | '{' peek_path '\''
    ;
peek_path
    : peek_name
    | '.' peek_path
    ;
peek_name
    : TK_IDENT '.' peek_name
    | TK_IDENT
    ;

%%

int AModelGrammar::Parse() {
    const int result = kivmodel_parse(*this);
    return m_exhausted ? 2 : result;
}
