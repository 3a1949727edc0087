#pragma once
// How the worker and the engine interface tell the user about failures they catch: a user
// message thrown by the model is written to the log; any other exception becomes an unknown
// error naming the action that failed (its module text).
//
// Call these inside a catch block: they read the exception being handled.

class KivObjectGeneral;

// Writes the user message being handled (an AUsrIO::AStdUsrMsg, or one of the object tree's
// interim messages) to the log. False, writing nothing, when the exception being handled is no
// user message.
bool WriteCaughtUserMessage();

// Writes an unknown-error message for the exception being handled to the log: its text (the
// what() of a standard exception, else "Unknown error"), the module text, and the additional
// text or the object's class.
void ReportUnknownException(const char* moduleName, const char* additionalText = "");
void ReportUnknownException(const char* moduleName, const KivObjectGeneral* object);

// True when the exception being handled is a user message.
bool IsCaughtUserMessage();
