/* renstamp.exe in three sections instead of five: code, constants and the import table
   share .text; .rsrc and .reloc must be sections of those names, since the linker finds
   the resource and relocation directories by them. Each section fills whole 512-byte
   blocks of the file, and three sections keep the headers within one block, so this
   saves up to 2 KiB on an exe of about 10 KiB.

   The linker finds the import directory by the symbols .idata$2 and .idata$4 (or else as
   the whole of a section named .idata): they are set here, as addresses relative to the
   image, where the import descriptors and lookup tables begin. The import address table,
   found by .idata$5 and .idata$6, is written by the loader, which makes it writable for
   that while; MSVC's linker lays out small exes the same way. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    /* An import library's jump stubs stay out: every call goes through the import
       address table (dllimport), and a call to a stub would fail to link. */
    EXCLUDE_FILE (*libkernel32.a:*) *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list.  */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *libkernel32.a:*(.text)
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
