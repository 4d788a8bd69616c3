// libcurl, loaded when the first download starts, so that a run without a
// download never loads it (nor the many libraries it needs) and a machine
// without it still runs every path that downloads nothing. Its functions
// are taken by name into `curlApi` and called as curlApi.curl_easy_init().
#pragma once

// The progress callback takes the classic four doubles
// (CURLOPT_PROGRESSFUNCTION), which newer headers mark as deprecated; and
// curl_easy_setopt must stay a plain declaration, not the type-checking
// macro, for the member of the same name.
#define CURL_DISABLE_DEPRECATION 1
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

// Every libcurl function the downloader calls.
#define CURL_FUNCTIONS(F) \
  F(curl_easy_init) F(curl_easy_setopt) F(curl_easy_perform) F(curl_easy_cleanup) F(curl_easy_strerror)

#define CURL_MEMBER(name) decltype(&::name) name;
struct CurlFunctions {
  CURL_FUNCTIONS(CURL_MEMBER)
};
#undef CURL_MEMBER

// Filled by loadCurl; all null until it has succeeded.
extern CurlFunctions curlApi;

// Loads libcurl and takes every function above, on the first call only.
// True when all of them are at hand. When the library or one of its
// functions is missing, the first call prints one line on standard error
// and this and every later call return false.
bool loadCurl();

// The file that loadCurl opens: "libcurl.so.4" unless set before the first
// call (tests name one that does not exist).
void setCurlFileName(const char* name);
