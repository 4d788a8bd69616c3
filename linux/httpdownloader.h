// HTTP downloads over libcurl: downloadFile (declared in desktop/desktop.h)
// runs one GET on a worker thread and waits for it.
#pragma once

#include "desktop/desktop.h"

// Body of the worker thread; request is the caller's download record.
void* downloadThread(void* request);

// libcurl's progress callback: dltotal is the announced size (0 when
// unknown), dlnow the bytes received so far; the upload pair is ignored.
// Draws the console bar, passes the percentage to setProgress, returns 0.
int progress_func(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow);

// A try that receives nothing for this many seconds is abandoned (60 by
// default). Only the tests change it.
void setDownloadStallSeconds(long seconds);
