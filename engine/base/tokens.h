#pragma once
// Tokenizers and the blank trimmer used by the readers of text files. Both
// tokenizers cut the caller's text in place.

char* next_token(char* text, const char* delimiters, char** continuation);
// next_token with one continuation per thread: a null text continues the
// previous scan. Never call it across a nested read that also uses it.
char* next_token_static(char* text, const char* delimiters);
void trim_blanks(char** text);
