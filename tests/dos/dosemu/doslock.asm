; doslock.asm - another DOS program of the board (nasm -f bin): it opens MESSAGES.HDR with a
; DOS sharing mode and, unless DL_LEN is 0, locks one byte range with 5C00h, says
; "DOSLOCK: holding", and holds it until the file D:\RELEASE appears or DL_SECS seconds have
; passed, giving up its time slice meanwhile; then it unlocks and closes. Each step that
; fails is said with DOS's error code, which is then the exit code.
; Defined on nasm's command line: DL_MODE (the 3Dh open mode: 22h read/write deny write,
; 12h deny all, 42h deny none), DL_OFF and DL_LEN (the range), DL_SECS.
	cpu 386
	org 100h

start:	mov dx, m_open
	call puts
	mov dx, fname
	mov ax, 3D00h + DL_MODE
	int 21h
	jc fail
	mov [hnd], ax
	mov dx, m_ok
	call puts
%if DL_LEN
	mov dx, m_lock
	call puts
	mov bx, [hnd]
	mov cx, DL_OFF >> 16
	mov dx, DL_OFF & 0FFFFh
	mov si, DL_LEN >> 16
	mov di, DL_LEN & 0FFFFh
	mov ax, 5C00h
	int 21h
	jc fail
	mov dx, m_ok
	call puts
%endif
	mov dx, m_hold		; the tests wait for this line
	call puts
	xor ah, ah
	int 1Ah
	mov [t0], dx
	mov [t0+2], cx
.wait:	mov ax, 1680h		; give up the time slice
	int 2Fh
	mov dx, release		; told to let go?
	mov ax, 4300h
	int 21h
	jnc .done
	xor ah, ah
	int 1Ah
	sub dx, [t0]
	sbb cx, [t0+2]
	cmp cx, 0
	jne .done
	cmp dx, (DL_SECS * 182 + 9) / 10
	jb .wait
.done:
%if DL_LEN
	mov bx, [hnd]
	mov cx, DL_OFF >> 16
	mov dx, DL_OFF & 0FFFFh
	mov si, DL_LEN >> 16
	mov di, DL_LEN & 0FFFFh
	mov ax, 5C01h
	int 21h
	jc fail
%endif
	mov bx, [hnd]
	mov ah, 3Eh
	int 21h
	mov dx, m_rel
	call puts
	mov ax, 4C00h
	int 21h

fail:	push ax
	mov dx, m_err
	call puts
	pop ax
	push ax
	call putdec
	mov dx, m_crlf
	call puts
	pop ax
	mov ah, 4Ch
	int 21h

puts:	mov ah, 9
	int 21h
	ret
putdec:	xor ah, ah		; AL in decimal
	mov bl, 10
	div bl
	push ax
	or al, al
	jz .one
	call putdec
.one:	pop ax
	mov dl, ah
	add dl, '0'
	mov ah, 2
	int 21h
	ret

fname	db 'C:\BBS\GLOBAL\SYSTEM\MESSAGES.HDR', 0
release	db 'D:\RELEASE', 0
m_open	db 'DOSLOCK: open: $'
m_lock	db 'DOSLOCK: lock: $'
m_ok	db 'ok', 13, 10, '$'
m_hold	db 'DOSLOCK: holding', 13, 10, '$'
m_rel	db 'DOSLOCK: released', 13, 10, '$'
m_err	db 'failed, DOS error $'
m_crlf	db 13, 10, '$'
hnd	dw 0
t0	dd 0
