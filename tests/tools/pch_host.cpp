// Compiled only to make the precompiled header that a folder's tests share.
