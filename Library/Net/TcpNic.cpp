// The one NIC that carries the TCP4 service binding, and TCP4 children on
// it.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ServiceBinding.h>

#include "NetState.h"
#include "TcpTransport.h"

// NULL when the shared state is not set up; the protocol opens below then get no agent handle.
static EFI_HANDLE NetImageHandle(VOID) { return NetState() == NULL ? NULL : NetState()->ImageHandle; }

// Must succeed before any child is made, because it sets gNicHandle, which every open below uses.
// Succeeds only for exactly one handle: none gives EFI_NOT_FOUND, and two or more give
// EFI_DEVICE_ERROR. The buffer is freed on each path.
EFI_STATUS TcpGetNicHandle(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiTcp4ServiceBindingProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR(Status) || Count == 0) {
    if (Handles != NULL) gBS->FreePool(Handles);
    DebugPrint(DEBUG_ERROR, "No Tcp4ServiceBinding protocol found.\n");
    return EFI_NOT_FOUND;
  }
  if (Count > 1) {
    gBS->FreePool(Handles);
    DebugPrint(DEBUG_ERROR, "There is only one NIC.\n");
    return EFI_DEVICE_ERROR;
  }
  gNicHandle = Handles[0];
  gBS->FreePool(Handles);
  return EFI_SUCCESS;
}

static EFI_SERVICE_BINDING_PROTOCOL *OpenTcp4ServiceBinding(VOID) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  EFI_STATUS Status = gBS->OpenProtocol(gNicHandle, &gEfiTcp4ServiceBindingProtocolGuid, (VOID **)&Binding,
                                        NetImageHandle(), gNicHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  return EFI_ERROR(Status) ? NULL : Binding;
}

// Returns the child's TCP4 interface with its handle in *ChildHandle, or NULL. A child whose
// protocol cannot be opened is destroyed again before NULL is returned.
EFI_TCP4_PROTOCOL *TcpCreateChild(EFI_HANDLE *ChildHandle) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = OpenTcp4ServiceBinding();
  if (Binding == NULL) return NULL;
  *ChildHandle = NULL;
  if (EFI_ERROR(Binding->CreateChild(Binding, ChildHandle))) return NULL;
  EFI_TCP4_PROTOCOL *Tcp4 = NULL;
  EFI_STATUS Status = gBS->OpenProtocol(*ChildHandle, &gEfiTcp4ProtocolGuid, (VOID **)&Tcp4, NetImageHandle(),
                                        *ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    Binding->DestroyChild(Binding, *ChildHandle);
    return NULL;
  }
  return Tcp4;
}

// Opens the binding again on gNicHandle rather than keeping the one used at creation; if that open
// fails, its status is returned and the child is left alone.
EFI_STATUS TcpDestroyChild(EFI_HANDLE ChildHandle) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  EFI_STATUS Status = gBS->OpenProtocol(gNicHandle, &gEfiTcp4ServiceBindingProtocolGuid, (VOID **)&Binding,
                                        NetImageHandle(), gNicHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) return Status;
  return Binding->DestroyChild(Binding, ChildHandle);
}
