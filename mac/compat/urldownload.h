// A download to a file over NSURLConnection, for GNUstep, whose
// NSURLDownload never opens a connection. It speaks to its delegate as
// NSURLDownload does, with the four calls download:didReceiveResponse:,
// download:didReceiveDataOfLength:, downloadDidFinish: and
// download:didFailWithError:, on the run loop of the thread that created
// it. The data goes to a temporary file beside the destination, which
// takes the destination's name when the transfer has finished. A body
// shorter than its response's length is a failure (GNUstep's connection
// reports it as finished). As on a Mac, the transfer fails when no data
// comes for the request's time-out interval, and after 16 redirects; a
// relative Location is resolved against the URL it answers (GNUstep's
// connection would wait for ever on it). The rules are downloadlogic's.
#pragma once

#import <Foundation/Foundation.h>

#include "mac/downloadlogic.h"

@interface CompatURLDownload : NSObject {
  NSURLConnection* connection;
  id delegate;  // not retained, as NSURLDownload's delegate
  NSString* destination;
  BOOL allowOverwrite;
  NSURL* url;
  NSURL* currentURL;  // of the request under way: url, or where a redirect led
  DownloadWatch watch;
  NSTimer* idleTimer;  // checks the time-out while the transfer runs
  NSString* partPath;  // the temporary file, once data has come
  int output;          // its descriptor, -1 when closed
  BOOL ended;
  long long expectedLength;  // of the last response, -1 when it gave none
  long long receivedLength;  // since the last response
}
// Starts the request on the current run loop; nil when no connection can be made.
- (id)initWithRequest:(NSURLRequest*)request delegate:(id)delegate;
- (void)setDestination:(NSString*)path allowOverwrite:(BOOL)allowOverwrite;
- (void)cancel;
@end
