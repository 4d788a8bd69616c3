// The Cocoa downloader: downloadFile of desktop/desktop.h for the macOS
// programs, one NSURLDownload whose delegate is a Downloader, on the
// calling thread's run loop. Objective-C++ only.
#pragma once

#include "desktop/desktop.h"
#include "mac/cocoa.h"
#include "mac/downloadlogic.h"

#ifdef __APPLE__
typedef NSURLDownload PlatformURLDownload;
#else
typedef CompatURLDownload PlatformURLDownload;
#endif

@interface Downloader : NSObject <NSURLDownloadDelegate> {
  NSURLResponse* downloadResponse;
  DownloadCount count;  // bytesReceived, isDone and the result
}
- (BOOL)isDone;
- (NSURLResponse*)downloadResponse;
- (int32_t)bytesReceived;
// Whether the transfer ended through downloadDidFinish:.
- (BOOL)finished;
- (void)startDownloadingURL:(id)unused fromURL:(NSString*)url toFile:(NSString*)path;
- (void)download:(NSURLDownload*)download didFailWithError:(NSError*)error;
- (void)downloadDidFinish:(NSURLDownload*)download;
- (void)setDownloadResponse:(NSURLResponse*)response;
- (void)download:(NSURLDownload*)download didReceiveResponse:(NSURLResponse*)response;
- (void)download:(NSURLDownload*)download didReceiveDataOfLength:(NSUInteger)length;
@end
