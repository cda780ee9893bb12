// A library loaded by the tests by its Windows-style name.
extern "C" int SampleAnswer()
{
    return 42;
}

extern "C" int L_FileInfo(const char*, void* info)
{
    *static_cast<int*>(info) = 7;
    return 1;
}
