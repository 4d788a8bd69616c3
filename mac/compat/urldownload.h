// A download to a file, for GNUstep, whose NSURLDownload never opens a
// connection. It speaks to its delegate as NSURLDownload does, with the
// four calls download:didReceiveResponse:, download:didReceiveDataOfLength:,
// downloadDidFinish: and download:didFailWithError:, on the run loop of the
// thread that created it. It makes its HTTP/1.1 GETs itself over the
// streams of that run loop (https through GNUstep's TLS streams), since
// GNUstep's HTTP loader reports as finished an answer that is no HTTP
// response, a body cut short of its chunked framing or its length, and
// reads headers without end. A transfer finishes only when a whole final
// response has come and its body has ended as its framing says
// (httpwire's rules). The data goes to a temporary file beside the
// destination, which takes the destination's name only then. As on a Mac,
// the transfer fails when no byte comes for the request's time-out
// interval, and after 16 redirects; a Location is resolved against the URL
// it answers, and only http and https URLs are taken, their scheme in any
// case. The rules are downloadlogic's. For https, no request goes out
// before the server's certificate has been found trusted for the URL's
// host, through the authorities GNUstep trusts (the GS_TLS_CA_FILE
// environment variable, else the GSTLSCAFile default, else the system's
// certificates); any other certificate fails the transfer with
// NSURLErrorServerCertificateUntrusted, as on a Mac.
#pragma once

#include <stdio.h>

#import <Foundation/Foundation.h>

#include "mac/compat/httpwire.h"
#include "mac/downloadlogic.h"

@interface CompatURLDownload : NSObject {
  NSInputStream* input;    // of the connection under way
  NSOutputStream* output;  // its other half, which sends the request
  NSData* requestBytes;    // the request as sent
  NSUInteger requestSent;
  HttpReply* reply;        // the answer being read
  uint8_t* buffer;         // what was read of it last
  id delegate;             // not retained, as NSURLDownload's delegate
  NSString* destination;
  BOOL allowOverwrite;
  NSURL* currentURL;  // of the request under way: the URL, or where a redirect led
  NSString* peerName;  // for https: the host the server's certificate must name
  BOOL peerTrusted;    // whether that certificate has been checked and trusted
  DownloadWatch watch;
  NSTimer* idleTimer;  // checks the time-out while the transfer runs
  NSString* partPath;  // the temporary file, once data has come
  FILE* partStream;    // it open (core/files.h's sibling temp), NULL when closed
  char* partName;      // its name for core/files.h, NULL when closed
  BOOL ended;
}
// Starts the request on the current run loop; nil when no download can be
// made for its URL.
- (id)initWithRequest:(NSURLRequest*)request delegate:(id)delegate;
- (void)setDestination:(NSString*)path allowOverwrite:(BOOL)allowOverwrite;
- (void)cancel;
@end
