// The one include of the platform's Cocoa headers for the adapter units:
// the system frameworks on a Mac, GNUstep with our stand-ins elsewhere.
#pragma once

#ifdef __APPLE__
#import <Cocoa/Cocoa.h>
#else
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include "mac/compat/appkitnames.h"
#include "mac/compat/appleevents.h"
#include "mac/compat/gnustepfixes.h"
#include "mac/compat/urldownload.h"
#include "mac/compat/windowlevel.h"
#endif
