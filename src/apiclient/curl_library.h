// libcurl, loaded on first use: a plugin process that never talks to the
// server (the host starts several per command only to read the schema or to
// validate) does not pay for loading it and its thirty-odd dependencies.
#pragma once

#include <curl/curl.h>

#include "common/result.h"

namespace apiclient {

struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
};

// The library, loaded and initialised once; an error when it cannot be.
common::Result<const CurlLibrary*> Curl();

}  // namespace apiclient
