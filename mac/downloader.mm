#include "mac/downloader.h"

#include <stdlib.h>
#include <string.h>

@implementation Downloader
- (id)init {
  self = [super init];
  if (self) {
    downloadResponse = nil;
    startCount(&count);
  }
  return self;
}

- (void)dealloc {
  [downloadResponse release];
  [super dealloc];
}

- (BOOL)isDone {
  return count.isDone;
}

- (NSURLResponse*)downloadResponse {
  return downloadResponse;
}

- (int32_t)bytesReceived {
  return count.bytesReceived;
}

- (BOOL)finished {
  return count.finished;
}

- (void)startDownloadingURL:(id)unused fromURL:(NSString*)url toFile:(NSString*)path {
  (void)unused;
  NSLog(@"Starting download from = %@\n", url);
  count.isDone = false;
  // Downloads speak http and https only, on a Mac as elsewhere, and the
  // scheme goes on in small letters.
  const char* text = [url UTF8String];
  size_t size = text ? strlen(text) + 1 : 1;
  char* normalised = (char*)malloc(size);
  NSURL* address = nil;
  if (normalised && normaliseDownloadURL(text, normalised, size))
    address = [NSURL URLWithString:[NSString stringWithUTF8String:normalised]];
  free(normalised);
  if (!address) {
    // Not a URL of those: there is nothing a download could be made for.
    NSLog(@"Download failed");
    endCount(&count, false);
    return;
  }
  NSURLRequest* request = [NSURLRequest requestWithURL:address
                                           cachePolicy:NSURLRequestUseProtocolCachePolicy
                                       timeoutInterval:60.0];
  // Released by whichever of the two end calls comes.
  PlatformURLDownload* download = [[PlatformURLDownload alloc] initWithRequest:request delegate:self];
  if (!download) {
    NSLog(@"Download failed");
    endCount(&count, false);
    return;
  }
  NSLog(@"Set destination file to %@\n", path);
  [download setDestination:path allowOverwrite:YES];
}

- (void)download:(NSURLDownload*)download didFailWithError:(NSError*)error {
  [download release];
  NSLog(@"Download failed! Error - %@ %@", [error localizedDescription],
        [[error userInfo] objectForKey:NSURLErrorFailingURLStringErrorKey]);
  endCount(&count, false);
}

- (void)downloadDidFinish:(NSURLDownload*)download {
  [download release];
  NSLog(@"%@", @"downloadDidFinish");
  endCount(&count, true);
}

- (void)setDownloadResponse:(NSURLResponse*)response {
  [response retain];
  [downloadResponse release];
  downloadResponse = response;
}

- (void)download:(NSURLDownload*)download didReceiveResponse:(NSURLResponse*)response {
  (void)download;
  [self setDownloadResponse:response];
  countResponse(&count, (int64_t)[response expectedContentLength]);
}

- (void)download:(NSURLDownload*)download didReceiveDataOfLength:(NSUInteger)length {
  (void)download;
  float percent = 0;
  if (countData(&count, length, &percent))
    NSLog(@"Percent complete - %f", percent);
  else
    NSLog(@"Bytes received - %d", (int)count.bytesReceived);
}
@end

bool downloadFile(char* url, char* file) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  // The URL is UTF-8 text; the path is a name in the file system's own
  // representation (UTF-8 on a Mac). Bytes that are neither name nothing
  // that could be fetched or written.
  NSString* urlString = [[[NSString alloc] initWithBytes:url length:strlen(url)
                                                encoding:NSUTF8StringEncoding] autorelease];
  NSString* path = [[NSFileManager defaultManager] stringWithFileSystemRepresentation:file length:strlen(file)];
  if (!urlString || !path) {
    if (!urlString)
      NSLog(@"Download failed! The URL is not UTF-8 text");
    else
      NSLog(@"Download failed! The destination path is not in the file system's encoding");
    [pool drain];
    return false;
  }
  Downloader* downloader = [[Downloader alloc] init];
  [downloader startDownloadingURL:downloader fromURL:urlString toFile:path];
  while (![downloader isDone]) {
    NSAutoreleasePool* slice = [[NSAutoreleasePool alloc] init];
    [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:0.2]];
    [slice drain];
  }
  bool finished = [downloader finished];
  [downloader release];
  [pool drain];
  return finished;
}
